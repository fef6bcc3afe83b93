#include "engine/engine_edge.h"

#include "engine/avi_format/avi_exception.h"
#include "platform/last_error.h"

#include <new>
#include <stdexcept>
#include <system_error>

RepairResult ResultOfFailure(const std::exception_ptr& failure, RepairResult outOfMemory,
                             std::uint32_t& systemError) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const AVIFormat::CException& fault) {
        // The analysis never writes, so only the writer's own faults are save errors; a
        // read that ran into the end of the file failed too, as the walks catch the end
        // they expect themselves.
        systemError = fault.systemError;
        if (fault.kind == AVIFormat::DoesNotFit)
            return RepairResult::InvalidFormat;
        return fault.kind == AVIFormat::WriteFault ? RepairResult::ErrorSave
                                                   : RepairResult::ErrorRead;
    } catch (const std::bad_alloc&) {
        systemError = platform::error_code::NotEnoughMemory;
        return outOfMemory;
    } catch (const std::length_error&) {
        // A count taken from the input larger than any container can hold.
        systemError = platform::error_code::InvalidData;
        return RepairResult::InvalidFormat;
    } catch (const std::system_error& failed) {
        // The cause travels in the exception; only the operating system's own codes have a
        // counterpart in the table.
        const std::error_category& category = failed.code().category();
        systemError = category == std::generic_category() || category == std::system_category()
                          ? platform::SystemErrorFromErrno(failed.code().value())
                          : platform::error_code::InternalError;
        return RepairResult::ErrorSave;
    } catch (const std::exception&) {
        // Anything else is a fault of the program, not of the file: the repair is not
        // saved, and the log says so with the internal-error text.
        systemError = platform::error_code::InternalError;
        return RepairResult::ErrorSave;
    }
}

std::uint32_t SystemErrorOfOutcome(RepairResult result) noexcept {
    return result == RepairResult::Repaired || result == RepairResult::Cancelled
               ? platform::error_code::Success
               : platform::error_code::InvalidData;
}
