#include "app/Support/HeapGiveBack.h"

#include <chrono>

#include "platform/Memory.h"

namespace ZurevEdaveMac {

HeapGiveBack::HeapGiveBack(std::function<void()> giveBack, int quiet, QObject *parent)
    : QObject(parent),
      giveBack_(giveBack ? std::move(giveBack) : std::function<void()>([] {
          ZurevEdavePlatform::Memory::giveBackFreedHeap();
          ZurevEdavePlatform::Memory::releaseMappedFontPages();
      })) {
    timer_.setSingleShot(true);
    timer_.setInterval(quiet);
    connect(&timer_, &QTimer::timeout, this, [this] { start(); });
}

HeapGiveBack::~HeapGiveBack() {
    if (running_.valid()) running_.wait();
}

void HeapGiveBack::request() {
    timer_.start();
}

void HeapGiveBack::start() {
    // One give-back at a time: one still walking the heap takes this turn's
    // pages too, or the next quiet moment does.
    if (running_.valid() && running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        timer_.start();
        return;
    }
    Q_EMIT aboutToGiveBack();
    running_ = std::async(std::launch::async, giveBack_);
}

}  // namespace ZurevEdaveMac
