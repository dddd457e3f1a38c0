#pragma once
// Sun, Moon and the five naked-eye planets: low-precision geocentric positions for a display.
// No parallax, light time, aberration or nutation. Sources (astro.cpp names them again beside
// their tables):
//  - the Sun: the low-accuracy solar theory of J. Meeus, "Astronomical Algorithms", 2nd ed.
//    (Willmann-Bell, 1998), chapter 25, equations 25.2 to 25.5 (about 0.01 degree);
//  - the Moon: the fundamental arguments of Meeus, chapter 47 (equations 47.1 to 47.5), with the ten
//    largest longitude terms of its table 47.A and the six largest latitude terms of table 47.B,
//    without the eccentricity factor E (geocentric, a few tenths of a degree at most);
//  - the planets and the Earth-Moon barycentre: E. M. Standish, "Keplerian Elements for Approximate
//    Positions of the Major Planets" (JPL Solar System Dynamics), table 1, valid from 1800 to 2050
//    (heliocentric errors there, by Standish's own figures: under 1 arcminute for Mercury to Mars,
//    up to 7 arcminutes for Jupiter and 10 for Saturn);
//  - the mean obliquity: IAU 1980 (J. H. Lieske et al. 1977), as Meeus equation 22.2.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/time.hpp"

namespace ambrelis::core {

enum class Body : std::uint8_t { Sun, Moon, Mercury, Venus, Mars, Jupiter, Saturn };

inline constexpr std::array<Body, 7> kAllBodies = {Body::Sun,  Body::Moon,    Body::Mercury, Body::Venus,
                                                   Body::Mars, Body::Jupiter, Body::Saturn};

// "Sun", "Moon", "Mercury", ...
std::string_view display_name(Body body);

// Keplerian elements referred to the mean ecliptic and equinox of J2000; rates per Julian century
// (the form of Standish's table 1).
struct PlanetElements {
    double semi_major_axis_au;
    double semi_major_axis_rate;
    double eccentricity;
    double eccentricity_rate;
    double inclination_deg;
    double inclination_rate;
    double mean_longitude_deg;
    double mean_longitude_rate;
    double perihelion_longitude_deg;
    double perihelion_longitude_rate;
    double ascending_node_deg;
    double ascending_node_rate;
};

struct PlanetRecord {
    Body body;
    PlanetElements elements;
};

// Mercury to Saturn, in body order: Standish's table 1 (1800-2050).
extern const std::array<PlanetRecord, 5> kPlanetTable;

// The Earth-Moon barycentre of the same table, which stands in for the Earth's position.
extern const PlanetElements kEarthElements;

// The elements of a planet; nothing for the Sun and the Moon.
std::optional<PlanetElements> planet_elements(Body body);

// Heliocentric rectangular coordinates in AU: x towards the J2000 equinox, z towards the ecliptic pole.
struct EclipticXyz {
    double x_au;
    double y_au;
    double z_au;
};

EclipticXyz heliocentric_ecliptic(const PlanetElements& elements, double centuries_since_j2000);

// Mean anomaly L - perihelion longitude, normalised and then brought into (-180, 180].
double kepler_mean_anomaly_deg(double mean_longitude_deg, double perihelion_longitude_deg);

struct EccentricAnomaly {
    double value_rad;
    int corrections;  // Newton corrections applied, 1 to 30
};

// Solves Kepler's equation M = E - e sin E by Newton's method from E = M + e sin M; stops once a
// correction is below 1e-10 rad, and after the 30th correction in any case.
EccentricAnomaly solve_kepler(double mean_anomaly_rad, double eccentricity);

// Mean obliquity of the ecliptic (IAU 1980: Lieske et al. 1977; Meeus equation 22.2), degrees.
double mean_obliquity_deg(double centuries_since_j2000);

struct EclipticPosition {
    double longitude_deg;  // [0, 360)
    double latitude_deg;
};

struct EquatorialPosition {
    double ra_deg;  // [0, 360)
    double dec_deg;
};

// Geocentric ecliptic longitude and latitude of a body, referred to the mean equinox of the date
// for the Sun (Meeus chapter 25) and the Moon (chapter 47), and to that of J2000 for the planets.
EclipticPosition body_ecliptic(Body body, Time t);

EquatorialPosition ecliptic_to_equatorial(EclipticPosition ecliptic, double obliquity_deg);

// Geocentric right ascension and declination of a body.
EquatorialPosition body_equatorial(Body body, Time t);

// Where the body stands in the observer's sky.
AltAz body_altaz(Body body, const Observer& observer, Time t);

// Distance of the Sun from the Earth's centre (AU), from the solar theory (Meeus 25.4, 25.5): the Earth's orbit with
// semi-major axis 1.000001018 AU and eccentricity 0.016708634 - 0.000042037 T - 0.0000001267 T^2,
// at the true anomaly M + equation of the centre.
double sun_distance_au(Time t);

// Geocentric position of the Sun (km) on the axes of the mean equator and equinox of the date: the
// theory's longitude and distance, latitude 0, turned by the mean obliquity. The propagator's TEME
// axes (true equator, mean equinox) differ from these by the nutation, under 20 arcseconds.
std::array<double, 3> sun_position_km(Time t);

}  // namespace ambrelis::core
