#pragma once

#include <string>

namespace ZurevEdaveTest {

// A Secret Service of the test process's own: a private session bus (no
// service activation) and an unlocked keyring daemon whose files live in a
// temporary folder. Started at most once per process; the process's
// DBUS_SESSION_BUS_ADDRESS points at it from then on, so no desktop user's
// keyring is ever reached. Both daemons stop when the process ends.
// False, with the reason, when a daemon is missing or did not come up.
bool startPrivateSecretService(std::string &whyNot);

// The same service as a first login leaves it on a desktop without a default
// keyring: no collection at all, and no prompter on the bus, so a store that
// needs a keyring made is refused. Exclusive with the unlocked one above
// within a process (see OwnProcess.h).
bool startPrivateSecretServiceWithoutKeyring(std::string &whyNot);

}  // namespace ZurevEdaveTest
