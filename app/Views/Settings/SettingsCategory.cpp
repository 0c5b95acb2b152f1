#include "app/Views/Settings/SettingsCategory.h"

#include "app/Design/IconRegistry.h"

namespace ZurevEdaveMac {

QString toString(SettingsCategory category) {
    switch (category) {
        case SettingsCategory::account:
            return QStringLiteral("账号");
        case SettingsCategory::recording:
            return QStringLiteral("记录与采集");
        case SettingsCategory::ai:
            return QStringLiteral("AI 与模型");
        case SettingsCategory::privacy:
            return QStringLiteral("隐私与备份");
        case SettingsCategory::appearance:
            return QStringLiteral("外观与应用");
    }
    return {};
}

std::optional<SettingsCategory> settingsCategoryFromString(const QString &raw) {
    for (SettingsCategory category : allSettingsCategories)
        if (toString(category) == raw) return category;
    return std::nullopt;
}

QString railSymbol(SettingsCategory category) {
    switch (category) {
        case SettingsCategory::account:
            return iconNamed("person.crop.circle");
        case SettingsCategory::recording:
            return iconNamed("waveform.path.ecg");
        case SettingsCategory::ai:
            return iconNamed("sparkles");
        case SettingsCategory::privacy:
            return iconNamed("lock.shield");
        case SettingsCategory::appearance:
            return iconNamed("paintbrush");
    }
    return {};
}

QString subtitle(SettingsCategory category) {
    switch (category) {
        case SettingsCategory::account:
            return QStringLiteral("登录状态与账号管理");
        case SettingsCategory::recording:
            return QStringLiteral("自动记录、采集来源与实时足迹");
        case SettingsCategory::ai:
            return QStringLiteral("模型连接是可选项，未连接也能使用全部本地记录");
        case SettingsCategory::privacy:
            return QStringLiteral("信任状态、数据范围、加密备份与应用锁");
        case SettingsCategory::appearance:
            return QStringLiteral("显示模式与内容密度");
    }
    return {};
}

}  // namespace ZurevEdaveMac
