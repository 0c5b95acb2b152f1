#pragma once

// The rows of the memory page; its long lists (two thousand memories, years
// of archive days) build them lazily.

#include <functional>

#include "app/Design/DesignSystem.h"
#include "app/Design/LazyRowList.h"
#include "app/Domain/Memory.h"
#include "app/Library/MemoryArchive.h"
#include "app/Models/MonthlyLetter.h"

namespace ZurevEdaveMac {

// One durable memory: icon, title, kind, confidence, body, status and "查看".
QWidget *durableMemoryRow(const Memory &memory, bool confirmed, std::size_t sourceCount,
                          std::function<void()> onInspect, QWidget *parent);
// One saved letter; the whole row opens it.
QWidget *reflectionRow(const MonthlyLetter &letter, std::function<void()> onInspect, QWidget *parent);
// One archive day; the whole row opens it.
QWidget *archiveRow(const MemoryArchiveDay &day, bool favorite, std::function<void()> onInspect, QWidget *parent);

}  // namespace ZurevEdaveMac
