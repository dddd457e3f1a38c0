#include "ambrelis/core/planet_magnitude.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace ambrelis::core {
namespace {

double polynomial(double x, std::initializer_list<double> coefficients_from_x1) {
    double sum = 0.0;
    double power = x;
    for (double c : coefficients_from_x1) {
        sum += c * power;
        power *= x;
    }
    return sum;
}

// Mallama & Hilton 2018, Mercury.
double mercury(double a) {
    return -0.613 + polynomial(a, {6.3280e-02, -1.6336e-03, 3.3644e-05, -3.4265e-07, 1.6893e-09, -3.0334e-12});
}

// Venus: phase angle up to 163.7 deg, and beyond.
double venus(double a) {
    if (a <= 163.7) return -4.384 + polynomial(a, {-1.044e-03, 3.687e-04, -2.814e-06, 8.938e-09});
    return 236.05828 + polynomial(a, {-2.81914, 8.39034e-03});
}

// Mars: up to 50 deg and beyond, without the rotation and orbital-longitude corrections.
double mars(double a) {
    if (a <= 50.0) return -1.601 + polynomial(a, {2.267e-02, -1.302e-04});
    return -0.367 + polynomial(a, {-0.02573, 3.445e-04});
}

// Jupiter: up to 12 deg, and the polynomial in a/180 beyond.
double jupiter(double a) {
    if (a <= 12.0) return -9.395 + polynomial(a, {-3.7e-04, 6.16e-04});
    const double x = a / 180.0;
    return -9.428 - 2.5 * std::log10(1.0 + polynomial(x, {-1.507, -0.363, -0.062, 2.809, -1.876}));
}

// Saturn: globe and rings within the range they give it for; the globe alone beyond.
double saturn(double a, double ring_tilt_deg) {
    const double tilt = std::fabs(ring_tilt_deg);
    if (a <= 6.5 && tilt <= 27.0) {
        const double sin_tilt = std::sin(tilt * std::numbers::pi / 180.0);
        return -8.914 - 1.825 * sin_tilt + 0.026 * a - 0.378 * sin_tilt * std::exp(-2.25 * a);
    }
    return -8.95 + polynomial(a, {-3.7e-04, 6.16e-04});
}

}  // namespace

double planet_magnitude(Body body, double sun_distance_au, double observer_distance_au, double phase_angle_deg,
                        double ring_tilt_deg) {
    const double distance_term = 5.0 * std::log10(sun_distance_au * observer_distance_au);
    const double a = phase_angle_deg;
    switch (body) {
        case Body::Mercury: return distance_term + mercury(a);
        case Body::Venus: return distance_term + venus(a);
        case Body::Mars: return distance_term + mars(a);
        case Body::Jupiter: return distance_term + jupiter(a);
        case Body::Saturn: return distance_term + saturn(a, ring_tilt_deg);
        case Body::Sun:
        case Body::Moon: break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace ambrelis::core
