#pragma once
// The order of version texts ("0.81.10" > "0.81.9", "0.81.0-rc1" > "0.81.0").
#include <compare>
#include <string_view>

namespace ibis::update {

// Splits both texts at "." and "-" (empty parts dropped) and compares part by part: a part of ASCII
// digits (after at most one "+") that fits in 64 bits is a number, anything else text; text beats a
// number, numbers compare by value, texts byte by byte. When one list runs out first with every
// compared part equal, the longer list is the greater version.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

}  // namespace ibis::update
