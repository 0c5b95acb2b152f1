#pragma once

// The launch's check that the fact store can be read. The schema is read on
// a worker with a short wait for locks: a store another process holds locked
// leaves the window free and is asked again until it answers; one that cannot
// be read gets its launch notice then.

namespace ZurevEdaveMac {

class LaunchNotices;
class V2Store;

void checkFactsReadable(LaunchNotices &notices, const V2Store &store);

}  // namespace ZurevEdaveMac
