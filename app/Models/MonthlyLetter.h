#pragma once

// A monthly letter to oneself, kept per month key ("yyyy-MM") and identified
// by it. All seven JSON keys are required; dates take the coding of the
// document that holds the letter.

#include <string>

#include "app/Models/DateCoding.h"
#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

struct MonthlyLetter {
    std::string month;
    std::string title;
    std::string body;
    // One line naming how many records the letter rests on.
    std::string evidence;
    ZurevEdavePlatform::Date createdAt;
    ZurevEdavePlatform::Date updatedAt;
    bool isFavorite = false;

    const std::string &id() const { return month; }

    static MonthlyLetter fromJson(const ZurevEdavePlatform::Json &json,
                                  JsonDateCoding dates = JsonDateCoding::secondsSince2001);
    friend bool operator==(const MonthlyLetter &a, const MonthlyLetter &b);
};

ZurevEdavePlatform::Json toJson(const MonthlyLetter &letter, JsonDateCoding dates = JsonDateCoding::secondsSince2001);

}  // namespace ZurevEdaveMac
