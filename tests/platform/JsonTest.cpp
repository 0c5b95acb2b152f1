#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Json.h"

using namespace ZurevEdavePlatform;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct WriterCase {
    const char *name;
    Json value;
    std::string expected;
};

TEST(JsonWriter, WritesCompactFormsWithSortedKeys) {
    const std::vector<WriterCase> cases = {
        {"nested keys sorted at every level",
         Json{{"b", 1}, {"a", Json{{"d", Json::array()}, {"c", nullptr}}}, {"A", Json::object()}},
         R"({"A":{},"a":{"c":null,"d":[]},"b":1})"},
        {"keys in UTF-8 byte order", Json{{"é", 1}, {"z", 2}, {"Z", 3}, {"_", 4}}, "{\"Z\":3,\"_\":4,\"z\":2,\"é\":1}"},
        {"whole double without .0", Json(1.0), "1"},
        {"fraction", Json(0.5), "0.5"},
        {"negative zero", Json(-0.0), "-0"},
        {"large whole double", Json(1709626530.0), "1709626530"},
        {"exponent form", Json(1e16), "1e+16"},
        {"small exponent form", Json(5e-05), "5e-05"},
        {"uint64 max", Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {"int64 min", Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {"literals", Json::array({true, false, nullptr}), "[true,false,null]"},
        {"slash escaped", Json("a/b"), R"("a\/b")"},
        {"named escapes", Json("\"\\\b\f\n\r\t"), R"("\"\\\b\f\n\r\t")"},
        {"other controls as lower-case \\u00xx", Json(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\x7f\""},
        {"NUL", Json(std::string("a\0b", 3)), R"("a\u0000b")"},
        {"Chinese text unescaped", Json("写日记 🙂"), "\"写日记 🙂\""},
        {"keys escaped like values", Json{{"a/b\n", 1}}, R"({"a\/b\n":1})"},
    };
    for (const WriterCase &c : cases) {
        EXPECT_EQ(encodeJson(c.value), c.expected) << c.name;
    }
}

TEST(JsonWriter, RefusesNonFiniteNumbersAndInvalidUtf8) {
    const std::vector<std::pair<const char *, Json>> cases = {
        {"NaN", Json(kNaN)},
        {"infinity", Json(kInf)},
        {"negative infinity nested", Json{{"a", Json::array({1, -kInf})}}},
        {"stray continuation byte", Json("ok\x80")},
        {"invalid lead byte", Json("\xff")},
        {"overlong slash", Json("\xc0\xaf")},
        {"overlong three-byte", Json("\xe0\x80\xaf")},
        {"encoded surrogate", Json("\xed\xa0\x80")},
        {"above U+10FFFF", Json("\xf4\x90\x80\x80")},
        {"truncated sequence", Json("\xe5\x86")},
        {"invalid key", Json{{"k\xff", 1}}},
    };
    for (const auto &[name, value] : cases) {
        EXPECT_THROW(encodeJson(value), JsonError) << name;
        EXPECT_THROW(encodeJsonPretty(value), JsonError) << name;
    }
}

TEST(JsonWriter, PrettyFormUsesTwoSpacesAndSpacedColons) {
    const Json value = {
        {"b", Json::array({1, 2.5, "x/y"})}, {"a", Json{{"z", true}, {"e", Json::object()}}}, {"c", Json::array()}};
    EXPECT_EQ(encodeJsonPretty(value),
              "{\n"
              "  \"a\" : {\n"
              "    \"e\" : {},\n"
              "    \"z\" : true\n"
              "  },\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    2.5,\n"
              "    \"x\\/y\"\n"
              "  ],\n"
              "  \"c\" : []\n"
              "}");
    EXPECT_EQ(encodeJsonPretty(Json(3.0)), "3");
    EXPECT_EQ(encodeJsonPretty(Json::object()), "{}");
}

TEST(JsonReader, RejectsAnythingButOneStrictValue) {
    const std::vector<std::string> bad = {
        "",
        "   ",
        "1 2",
        "{} x",
        "[1,]",
        R"({"a":1,})",
        "// note\n1",
        "/* note */ 1",
        "[1] // note",
        "{'a':1}",
        "'a'",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        R"("\ud800")",
        R"("\udc00x")",
        "01",
        "NaN",
        "Infinity",
        "+1",
        ".5",
        "[1",
        "{\"a\"}",
        "\"tab\there\"",
        "True",
    };
    for (const std::string &text : bad) {
        EXPECT_THROW(parseJson(text), JsonError) << text;
    }
}

TEST(JsonReader, AcceptsTopLevelScalarsAndKeepsValues) {
    EXPECT_EQ(parseJson(" 5 "), Json(5));
    EXPECT_EQ(parseJson("\"写\""), Json("写"));
    EXPECT_TRUE(parseJson("null").is_null());
    EXPECT_EQ(parseJson("true"), Json(true));
    EXPECT_EQ(parseJson(R"("\ud83d\ude42\/")"), Json("🙂/"));

    const Json value = {{"text", "写日记 / \"quoted\"\n\x01 \x7f"},
                        {"n", -12},
                        {"u", 18446744073709551615ULL},
                        {"d", 0.1},
                        {"list", Json::array({Json::object(), Json::array(), nullptr})}};
    EXPECT_EQ(parseJson(encodeJson(value)), value);
    EXPECT_EQ(parseJson(encodeJsonPretty(value)), value);
}

TEST(JsonReader, NegativeZeroKeepsItsSign) {
    const Json value = parseJson(R"([-0, 0, "-0", {"-0": -0}, -0.0, -0e0, -0.5, -0E+0, -0])");
    auto isNegativeZero = [](const Json &item) {
        const double d = JsonRead::as<double>(item);
        return d == 0 && std::signbit(d);
    };
    EXPECT_TRUE(isNegativeZero(value[0]));
    EXPECT_FALSE(isNegativeZero(value[1]));
    EXPECT_EQ(value[2], Json("-0"));
    EXPECT_TRUE(isNegativeZero(value[3]["-0"]));
    EXPECT_TRUE(isNegativeZero(value[4]));
    EXPECT_TRUE(isNegativeZero(value[5]));
    EXPECT_EQ(JsonRead::as<double>(value[6]), -0.5);
    EXPECT_TRUE(isNegativeZero(value[7]));
    EXPECT_TRUE(isNegativeZero(value[8]));
    EXPECT_EQ(JsonRead::as<std::int64_t>(value[0]), 0);
}

TEST(JsonReader, NegativeZeroPathStillRejectsBadText) {
    EXPECT_THROW(parseJson("[-0,]"), JsonError);
    EXPECT_THROW(parseJson("-0 1"), JsonError);
    EXPECT_THROW(parseJson("-01"), JsonError);
}

// ---------------------------------------------------------------------------
// Strict conversions

template <class T>
std::optional<T> tryAs(const std::string &text) {
    const Json value = parseJson(text);
    try {
        return JsonRead::as<T>(value);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

template <class T>
void expectConversions(const std::vector<std::pair<std::string, T>> &accepted,
                       const std::vector<std::string> &refused) {
    for (const auto &[text, expected] : accepted) {
        const std::optional<T> got = tryAs<T>(text);
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_EQ(*got, expected) << text;
    }
    for (const std::string &text : refused) {
        EXPECT_FALSE(tryAs<T>(text).has_value()) << text;
    }
}

const std::vector<std::string> kNonNumbers = {R"("5")", "true", "false", "[]", "{}", R"("")"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(JsonRead, IntegersAreStrict) {
    expectConversions<std::int32_t>(
        {{"5", 5}, {"-5", -5}, {"5.0", 5}, {"1e3", 1000}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}},
        plus({"2147483648", "-2147483649", "5.5", "-0.5", "2.1474836480e9", "1e300"}, kNonNumbers));
    expectConversions<std::uint32_t>(
        {{"0", 0u}, {"4294967295", 4294967295u}, {"4.294967295e9", 4294967295u}, {"-0", 0u}},
        plus({"4294967296", "-1", "-1.0", "0.5", "1e10"}, kNonNumbers));
    expectConversions<std::int64_t>({{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                                     {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                                     {"-9.223372036854775808e18", std::numeric_limits<std::int64_t>::min()},
                                     {"1e15", 1000000000000000}},
                                    plus({"9223372036854775808", "9.3e18", "-9.3e18", "1.5"}, kNonNumbers));
    expectConversions<std::uint64_t>({{"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
                                      {"9223372036854775808", 9223372036854775808ULL},
                                      {"1.8446744073709550e19", 18446744073709549568ULL}},
                                     plus({"18446744073709551616", "1.8446744073709552e19", "-1", "0.1"}, kNonNumbers));
}

TEST(JsonRead, OtherScalarsAreStrict) {
    expectConversions<bool>({{"true", true}, {"false", false}}, {"1", "0", R"("true")", "null", "[]"});
    expectConversions<double>({{"1", 1.0},
                               {"-3", -3.0},
                               {"0.1", 0.1},
                               {"1e16", 1e16},
                               {"18446744073709551615", 18446744073709551615.0},
                               {"-9223372036854775808", -9223372036854775808.0}},
                              {R"("1")", "true", "[1]", "{}"});
    expectConversions<std::string>({{R"("a\/b")", "a/b"}, {R"("")", ""}}, {"1", "true", "[]", "{}"});
    expectConversions<Date>({{"7.3e8", Date(7.3e8)}, {"-1", Date(-1)}, {"0", Date(0)}},
                            {R"("2024-01-01T00:00:00Z")", "true"});
    const Uuid uuid = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    expectConversions<Uuid>(
        {{R"("6F9619FF-8B86-D011-B42D-00C04FC964FF")", uuid}, {R"("6f9619ff-8b86-d011-b42d-00c04fc964ff")", uuid}},
        {R"("6F9619FF8B86D011B42D00C04FC964FF")", R"("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")", R"("")", "1"});
    expectConversions<Bytes>({{R"("Zm9v")", bytesOf("foo")}, {R"("")", Bytes{}}},
                             {R"("Zm9v\n")", R"("Zm9")", R"("Zh==")", "[]"});
}

TEST(JsonRead, RequiredAndOptionalMembers) {
    const Json record = parseJson(R"({"count":3,"gone":null,"name":"x","list":[1,2,3],"bad":[1,"2"]})");

    EXPECT_EQ(JsonRead::required<std::int64_t>(record, "count"), 3);
    EXPECT_THROW(JsonRead::required<std::int64_t>(record, "missing"), JsonError);
    EXPECT_THROW(JsonRead::required<std::int64_t>(record, "gone"), JsonError);
    EXPECT_THROW(JsonRead::required<std::int64_t>(record, "name"), JsonError);

    EXPECT_EQ(JsonRead::optional<std::string>(record, "name"), "x");
    EXPECT_EQ(JsonRead::optional<std::string>(record, "missing"), std::nullopt);
    EXPECT_EQ(JsonRead::optional<std::string>(record, "gone"), std::nullopt);
    EXPECT_THROW(JsonRead::optional<std::string>(record, "count"), JsonError);

    EXPECT_EQ(JsonRead::arrayOf<std::int32_t>(record["list"]), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_THROW(JsonRead::arrayOf<std::int32_t>(record["bad"]), JsonError);
    EXPECT_THROW(JsonRead::arrayOf<std::int32_t>(record["count"]), JsonError);

    // Not an object at all.
    EXPECT_THROW(JsonRead::required<std::int64_t>(Json::array(), "count"), JsonError);
    EXPECT_THROW(JsonRead::optional<std::int64_t>(Json("x"), "count"), JsonError);

    // The failing key is named.
    try {
        JsonRead::required<bool>(record, "count");
        FAIL() << "expected JsonError";
    } catch (const JsonError &error) {
        EXPECT_NE(std::string(error.what()).find("\"count\""), std::string::npos) << error.what();
    }
}

// ---------------------------------------------------------------------------
// Number texts

TEST(NumberText, ShortestRoundTripDigitsWithExponentFromOneE16) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1709626530.0, "1709626530.0"},
        {2.5, "2.5"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-123.456, "-123.456"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {9007199254740993.0, "9007199254740992.0"},
        {1e16, "1e+16"},
        {-1e16, "-1e+16"},
        {1.5e20, "1.5e+20"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {-0.0001, "-0.0001"},
        {9.999e-05, "9.999e-05"},
        {5e-05, "5e-05"},
        {1.2345e-07, "1.2345e-07"},
        {5e-324, "5e-324"},
        {kNaN, "nan"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto &[value, expected] : cases) {
        EXPECT_EQ(doubleDescription(value), expected) << expected;
    }
}

TEST(NumberText, JsonNumberTextDropsOnlyTheWholeSuffix) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1.0, "1"},      {0.5, "0.5"},     {-0.0, "-0"},     {0.0, "0"}, {100.0, "100"}, {1709626530.0, "1709626530"},
        {1e16, "1e+16"}, {1e-05, "1e-05"}, {10.25, "10.25"},
    };
    for (const auto &[value, expected] : cases) {
        EXPECT_EQ(jsonNumberText(value), expected) << expected;
    }
    EXPECT_THROW(jsonNumberText(kNaN), JsonError);
    EXPECT_THROW(jsonNumberText(-kInf), JsonError);
}

TEST(NumberText, BitPatterns) {
    const std::vector<std::tuple<double, std::string, std::string>> cases = {
        {1.0, "4607182418800017408", "3ff0000000000000"},    {0.0, "0", "0"},
        {-0.0, "9223372036854775808", "8000000000000000"},   {5e-324, "1", "1"},
        {-kInf, "18442240474082181120", "fff0000000000000"},
    };
    for (const auto &[value, decimal, hex] : cases) {
        EXPECT_EQ(doubleBitsDecimal(value), decimal) << hex;
        EXPECT_EQ(doubleBitsHex(value), hex) << hex;
    }
}

TEST(NumberText, FormatFixedIsPrintfInTheCLocale) {
    const std::vector<std::tuple<double, int, std::string>> cases = {
        {0.05, 1, "0.1"},  // binary value is just above 0.05
        {0.15, 1, "0.1"},  // binary value is just below 0.15
        {2.5, 0, "2"},     // exact ties go to even
        {3.5, 0, "4"},     {-0.04, 1, "-0.0"}, {1234.5678, 2, "1234.57"}, {1e21, 1, "1000000000000000000000.0"},
        {7.0, 3, "7.000"},
    };
    auto check = [&] {
        for (const auto &[value, decimals, expected] : cases) {
            EXPECT_EQ(formatFixed(value, decimals), expected) << expected;
        }
    };
    check();
    // A decimal-comma locale must not leak in; only checked where one is installed.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            check();
            break;
        }
    }
    std::setlocale(LC_ALL, previous.c_str());
}

// Any finite double written by the JSON writer reads back with the same bits,
// and the description is the shortest text that does.
TEST(NumberText, RoundTripsEveryFiniteDoubleBitForBit) {
    std::mt19937_64 random(20240305);
    std::uniform_real_distribution<double> uniform(-1e9, 1e9);
    std::vector<double> values = {-0.0,
                                  0.0,
                                  5e-324,
                                  -2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  9007199254740993.0,
                                  9999999999999998.0,
                                  1e16,
                                  0.0001,
                                  9.999999999999999e-05,
                                  18446744073709551615.0,
                                  -9223372036854775808.0};
    while (values.size() < 20000) {
        const double fromBits = std::bit_cast<double>(random());
        if (std::isfinite(fromBits)) values.push_back(fromBits);
        values.push_back(uniform(random));
        values.push_back(std::round(uniform(random)) * std::ldexp(1.0, static_cast<int>(random() % 80)));
    }
    Json array = Json::array();
    for (double value : values) {
        const Json parsed = parseJson(jsonNumberText(value));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(JsonRead::as<double>(parsed)), std::bit_cast<std::uint64_t>(value))
            << doubleDescription(value);
        const std::string description = doubleDescription(value);
        double back = 0;
        const auto result = std::from_chars(description.data(), description.data() + description.size(), back);
        ASSERT_EQ(result.ptr, description.data() + description.size()) << description;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << description;
        array.push_back(value);
    }
    const Json reread = parseJson(encodeJson(array));
    ASSERT_EQ(reread.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(JsonRead::as<double>(reread[i])),
                  std::bit_cast<std::uint64_t>(values[i]))
            << doubleDescription(values[i]);
    }
}

// ---------------------------------------------------------------------------
// Nesting limit, streamed writing and taken members

Json nestedArrays(std::size_t depth) {
    Json value = Json::array();
    for (std::size_t level = 1; level < depth; ++level) {
        Json outer = Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

TEST(JsonDepth, WritersAndReaderStopAtTheLimitWithAClearError) {
    const Json deepest = nestedArrays(maximumJsonDepth);
    const std::string text = encodeJson(deepest);
    EXPECT_EQ(text, std::string(maximumJsonDepth, '[') + std::string(maximumJsonDepth, ']'));
    EXPECT_EQ(parseJson(text), deepest);
    EXPECT_NO_THROW(encodeJsonPretty(deepest));

    for (std::size_t depth : {maximumJsonDepth + 1, std::size_t{100'000}}) {
        SCOPED_TRACE(depth);
        Json tooDeep = nestedArrays(depth);
        for (auto write : {&encodeJson, &encodeJsonPretty}) {
            try {
                write(tooDeep);
                ADD_FAILURE() << "written";
            } catch (const JsonError &error) {
                EXPECT_EQ(std::string(error.what()), "JSON nesting deeper than 512 levels");
            }
        }
        EXPECT_THROW(parseJson(std::string(depth, '[') + std::string(depth, ']')), JsonError);
        Json object = Json::object();
        object["inner"] = std::move(tooDeep);
        EXPECT_THROW(encodeJsonStreaming(object, {}, [](std::string_view) {}), JsonError);
    }
    // Objects count as levels too.
    std::string objects;
    for (std::size_t level = 0; level <= maximumJsonDepth; ++level) objects += "{\"a\":";
    objects += "1" + std::string(maximumJsonDepth + 1, '}');
    EXPECT_THROW(parseJson(objects), JsonError);
}

TEST(JsonStreaming, PiecesJoinToTheWholeTextWithByteMembersInKeyOrder) {
    Bytes large(1'000'003);
    for (std::size_t index = 0; index < large.size(); ++index) large[index] = static_cast<std::uint8_t>(index * 7);
    const Bytes empty, one{0xff}, two{0x00, 0x10}, three{1, 2, 3};
    Json object = Json::object();
    object["b"] = "文本";
    object["d"] = Json::array({1, -0.0, 2.5, Json::object({{"x", nullptr}})});
    object["f"] = true;
    const std::vector<JsonBytesMember> members = {
        {"g", &large}, {"a", &empty}, {"c", &one}, {"e", &two}, {"cc", &three}};

    Json whole = object;
    for (const JsonBytesMember &member : members) whole[std::string(member.key)] = base64Encode(*member.bytes);
    std::string joined;
    std::size_t pieces = 0;
    encodeJsonStreaming(object, members, [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        EXPECT_LE(piece.size(), 512u * 1024u);
        joined += piece;
        ++pieces;
    });
    EXPECT_TRUE(joined == encodeJson(whole));  // not printed: megabytes of text
    EXPECT_GT(pieces, 4u);

    std::string small;
    encodeJsonStreaming(Json::object(), {}, [&](std::string_view piece) { small += piece; });
    EXPECT_EQ(small, "{}");
    EXPECT_THROW(encodeJsonStreaming(object, std::vector<JsonBytesMember>{{"b", &one}}, [](std::string_view) {}),
                 JsonError);
    EXPECT_THROW(encodeJsonStreaming(Json::array(), {}, [](std::string_view) {}), JsonError);
}

TEST(JsonStreaming, ArrayMembersAreWrittenAsTheirWholeArrays) {
    const Bytes one{0xff};
    Json object = Json::object();
    object["b"] = 1;
    object["z"] = "end";
    std::vector<Json> items;
    for (int index = 0; index < 30'000; ++index)
        items.push_back(Json::object({{"i", index}, {"t", "第 " + std::to_string(index) + " 项/"}, {"z", -0.0}}));
    std::size_t built = 0;
    const std::vector<JsonArrayMember> arrays = {
        {"list", items.size(),
         [&](std::size_t index) {
             ++built;
             return items[index];
         }},
        {"a", 0, [](std::size_t) { return Json(); }},
        {"nested", 2, [](std::size_t index) { return Json::array({index, Json::array()}); }}};
    const std::vector<JsonBytesMember> bytes = {{"c", &one}};

    Json whole = object;
    whole["list"] = Json(items);
    whole["a"] = Json::array();
    whole["nested"] = Json::array({Json::array({0, Json::array()}), Json::array({1, Json::array()})});
    whole["c"] = base64Encode(one);
    std::string joined;
    std::size_t pieces = 0;
    encodeJsonStreaming(object, bytes, arrays, [&](std::string_view piece) {
        joined += piece;
        ++pieces;
    });
    EXPECT_TRUE(joined == encodeJson(whole));
    EXPECT_EQ(built, items.size());
    EXPECT_GT(pieces, 1u);

    // A key given twice, or already in the object, is refused.
    for (const std::string_view key : {std::string_view("b"), std::string_view("c"), std::string_view("list")}) {
        std::vector<JsonArrayMember> twice = arrays;
        twice.push_back({key, 0, [](std::size_t) { return Json(); }});
        EXPECT_THROW(encodeJsonStreaming(object, bytes, twice, [](std::string_view) {}), JsonError) << key;
    }
}

TEST(JsonReader, TakenTopLevelStringsLeaveTheTreeAsNull) {
    const std::string text =
        R"({"blob":"QUJD","inner":{"blob":"kept"},"list":["blob"],"other":"x","size":-0,"skip":7,"text":"y"})";
    const std::vector<std::string_view> keys = {"blob", "skip", "text"};
    std::vector<std::pair<std::string, std::string>> taken;
    const JsonStringTaker take = [&](std::string_view key, std::string &value) {
        taken.emplace_back(std::string(key), std::move(value));
    };
    const Json value = parseJsonTaking(text, keys, &take);
    EXPECT_EQ(taken, (std::vector<std::pair<std::string, std::string>>{{"blob", "QUJD"}, {"text", "y"}}));
    EXPECT_TRUE(value["blob"].is_null());
    EXPECT_TRUE(value["text"].is_null());
    EXPECT_EQ(value["inner"]["blob"], "kept");
    EXPECT_EQ(value["list"][0], "blob");
    EXPECT_EQ(value["other"], "x");
    EXPECT_EQ(value["skip"], 7);
    EXPECT_TRUE(std::signbit(JsonRead::as<double>(value["size"])));
    EXPECT_THROW(parseJsonTaking(R"({"blob":"QUJD",})", keys, &take), JsonError);
}

}  // namespace
