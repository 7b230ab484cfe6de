/*
 * Maps the all-ones marker of a size not yet set to nullopt.
 */
#include "TallyControl.h"

std::optional<std::uint64_t> TallyControl::Size() const noexcept
{
    const std::uint64_t size = size_.load(std::memory_order_relaxed);
    return size == UnknownSize ? std::nullopt : std::optional<std::uint64_t>(size);
}
