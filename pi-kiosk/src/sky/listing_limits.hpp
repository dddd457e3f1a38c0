#pragma once
// Which objects a snapshot lists, in both modes: the bodies above -2 degrees (a body just set or
// about to rise still shows at the page's horizon), stars and satellites above 0.

namespace ambrelis::kiosk {

inline constexpr double kBodyMinAltitudeDeg = -2.0;
inline constexpr double kMinAltitudeDeg = 0.0;

}  // namespace ambrelis::kiosk
