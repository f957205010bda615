// How a stopped batch or join names what stopped it.
#include "batch_io.h"

#include "errors.h"

namespace verdalis::batch {

std::string StoppedBy(const BatchIo& io)
{
    const int signal = io.stopSignal ? io.stopSignal->load() : 0;
    return signal ? "stopped by " + results::SignalName(signal) : "stopped";
}

} // namespace verdalis::batch
