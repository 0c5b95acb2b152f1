#include "platform/FileCoordination.h"

namespace ZurevEdavePlatform::FileCoordination {

std::filesystem::path lockFolder() { return {}; }
std::filesystem::path lockFileFor(const std::filesystem::path &) { return {}; }
void coordinateReading(const std::filesystem::path &target,
                       const std::function<void(const std::filesystem::path &)> &reader) {
    reader(target);
}
void coordinateWriting(const std::filesystem::path &target,
                       const std::function<void(const std::filesystem::path &)> &writer) {
    writer(target);
}
Bytes read(const std::filesystem::path &target) { return Files::readFile(target); }
void writeAtomically(const std::filesystem::path &target, const Bytes &bytes) { Files::atomicWrite(target, bytes); }
PublishResult publishNew(const std::filesystem::path &, const Bytes &) { return PublishResult::alreadyExists; }

}  // namespace ZurevEdavePlatform::FileCoordination
