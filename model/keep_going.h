// Calling off long work that has no steps to stop between: the making and
// setting up of a large world, asked row by row whether to go on.
#pragma once

#include <functional>
#include <stdexcept>

namespace verdalis {

// Asked between rows of a long pass; false calls the work off. Empty: the
// work is never called off.
using KeepGoing = std::function<bool()>;

// Thrown when a KeepGoing called the work off. Whatever the work had
// allocated is freed as the exception unwinds.
class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("called off") {}
};

// Throws Interrupted when keepGoing is given and says not to go on.
inline void GoOnOrStop(const KeepGoing& keepGoing)
{
    if (keepGoing && !keepGoing()) throw Interrupted();
}

} // namespace verdalis
