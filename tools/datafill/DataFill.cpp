#include "DataFill.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Domain/Memory.h"
#include "app/Models/ActivitySession.h"
#include "app/Presentation/AppServices.h"
#include "app/Storage/V2Store.h"
#include "platform/Calendar.h"
#include "platform/Uuid.h"

namespace ZurevEdaveTools {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

struct App {
    const char *name;
    const char *bundle;
    const char *titles[4];
};

// Applications a person switches between, with the titles of their windows.
constexpr App apps[] = {
    {"Xcode", "com.apple.dt.Xcode", {"V2Store.cpp", "ActivityStore.cpp", "TimelinePage.cpp", "Package.swift"}},
    {"终端", "com.apple.Terminal", {"zsh — 80×24", "ninja — build", "git log", "ssh server"}},
    {"Safari", "com.apple.Safari", {"SQLite 文档", "新闻", "地图 — 图书馆", "在线课程：线性代数"}},
    {"Google Chrome", "com.google.Chrome", {"GitHub — pull requests", "邮箱", "视频", "翻译"}},
    {"微信", "com.tencent.xinWeChat", {"家人", "项目群", "文件传输助手", "朋友"}},
    {"备忘录", "com.apple.Notes", {"购物清单", "读书笔记", "会议记录", "想法"}},
    {"邮件", "com.apple.mail", {"收件箱", "周报", "发票", "草稿"}},
    {"Figma", "com.figma.Desktop", {"首页设计", "图标", "原型", "组件库"}},
    {"音乐", "com.apple.Music", {"每日推荐", "古典", "播客", "专辑"}},
    {"Obsidian", "md.obsidian", {"日记", "学习计划", "项目", "索引"}},
    {"飞书", "com.bytedance.lark", {"日程", "文档", "会议", "审批"}},
    {"访达", "com.apple.finder", {"下载", "文稿", "桌面", "应用程序"}},
};

const char *const words[] = {"图书馆", "散步", "写代码", "读书", "跑步", "朋友", "晚饭", "下雨", "安静", "疲惫",
                             "会议", "电影", "咖啡", "项目", "旅行", "练琴"};

std::string sentence(std::mt19937 &random, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += words[random() % std::size(words)];
    return text;
}

// `count` sessions between `start` and `start + span`, back to back with short
// pauses, each application staying a while before the next switch.
std::vector<ActivitySession> daySessions(Date start, double span, int count, std::mt19937 &random) {
    std::vector<ActivitySession> sessions;
    if (count <= 0 || !(span > count)) return sessions;
    const double slot = span / count;
    for (int i = 0; i < count; ++i) {
        const App &app = apps[(i / 2 + random() % 3) % std::size(apps)];
        ActivitySession session;
        session.id = Uuid::random();
        session.appName = app.name;
        session.bundleID = app.bundle;
        session.windowTitle = std::string(app.titles[random() % 4]);
        session.category = "其他";  // the store labels each session when it loads it
        const double from = std::floor(i * slot);
        const double length = std::max(1.0, std::floor(slot * (0.5 + 0.45 * (random() % 100) / 100.0)));
        session.start = start.addingSeconds(from);
        session.end = session.start.addingSeconds(length);
        sessions.push_back(std::move(session));
    }
    return sessions;
}

}  // namespace

FillReport fill(AppServices &services, const FillPlan &plan, const std::function<void(const std::string &)> &progress) {
    auto say = [&](const std::string &line) {
        if (progress) progress(line);
    };
    FillReport report;
    const auto calendar = ZurevEdavePlatform::Calendar::current();
    std::mt19937 random(20240305);
    const int lastOffset = plan.includeToday ? 0 : 1;
    std::vector<Date> days;
    for (int offset = plan.days - 1 + lastOffset; offset >= lastOffset; --offset)
        days.push_back(calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, -offset,
                                             calendar.startOfDay(plan.today).addingSeconds(12 * 3600))
                           .value_or(plan.today));

    std::vector<ActivitySession> sessions;
    std::vector<Uuid> firstOfDay;
    for (std::size_t index = 0; index < days.size(); ++index) {
        const int offset = static_cast<int>(days.size() - 1 - index) + lastOffset;
        const int count = offset == plan.heavyDayOffset ? plan.heavyDaySessions : plan.sessionsPerDay;
        // A day is used from 08:00 to 23:30; today up to a minute ago, so the
        // running session comes after its sessions.
        const Date midnight = calendar.startOfDay(days[index]);
        const Date start = offset == 0 ? midnight : midnight.addingSeconds(8 * 3600);
        const double span =
            offset == 0 ? std::min(23.5 * 3600, plan.today.secondsSince(midnight) - 60) : 15.5 * 3600;
        std::vector<ActivitySession> day = daySessions(start, span, count, random);
        if (!day.empty()) firstOfDay.push_back(day.front().id);
        sessions.insert(sessions.end(), day.begin(), day.end());
    }
    report.sessions = sessions.size();
    say("sessions: " + std::to_string(sessions.size()));
    if (services.activity != nullptr && !sessions.empty()) {
        // The day files and the sessions' events, then every day's rows as a
        // restore leaves them.
        services.activity->restoreBackup(sessions);
        services.activity->rebuildV2EvidenceAfterRestore();
    }

    if (services.store != nullptr) {
        for (int index = 0; index < plan.journalEntries && !days.empty(); ++index) {
            const Date day = days[days.size() - 1 - static_cast<std::size_t>(index) % days.size()];
            services.store->saveWriting(services.store->entry(day), "今天" + sentence(random, 40),
                                        static_cast<std::int64_t>(40 + random() % 55));
            ++report.journalEntries;
        }
        say("journal entries: " + std::to_string(report.journalEntries));
        auto saved = std::move(services.store->onQuickCaptureSaved);
        auto metadata = std::move(services.store->onQuickCaptureMetadataChanged);
        if (!plan.notesOnlyInDiary) {
            services.store->onQuickCaptureSaved = std::move(saved);
            services.store->onQuickCaptureMetadataChanged = std::move(metadata);
        }
        for (int index = 0; index < plan.quickNotes && !days.empty(); ++index) {
            const Date day = days[days.size() - 1 - static_cast<std::size_t>(index * 7) % days.size()];
            if (services.store->addQuickCapture("快记 " + sentence(random, 6), std::nullopt, day))
                ++report.quickNotes;
        }
        if (plan.notesOnlyInDiary) {
            services.store->onQuickCaptureSaved = std::move(saved);
            services.store->onQuickCaptureMetadataChanged = std::move(metadata);
        }
        say("quick notes: " + std::to_string(report.quickNotes));
    }

    if (services.v2Store != nullptr) {
        for (int index = 0; index < plan.memories; ++index) {
            Memory memory;
            memory.id = Uuid::random();
            memory.title = "长期记忆 " + std::to_string(index) + " " + sentence(random, 3);
            memory.body = sentence(random, 30);
            memory.kind = allMemoryKinds[static_cast<std::size_t>(index) % allMemoryKinds.size()];
            memory.confidence = 60 + index % 40;
            if (!firstOfDay.empty()) memory.sourceEpisodeIDs = {firstOfDay[static_cast<std::size_t>(index) % firstOfDay.size()]};
            memory.evidenceRefs = std::vector<std::string>{};
            memory.createdAt = Date(std::floor(plan.today.secondsSince2001())).addingSeconds(-60.0 * index);
            if (services.v2Store->insertMemory(memory)) ++report.memories;
        }
        say("memories: " + std::to_string(report.memories));
    }
    return report;
}

}  // namespace ZurevEdaveTools
