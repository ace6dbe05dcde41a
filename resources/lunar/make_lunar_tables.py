#!/usr/bin/python3
"""Makes and checks the packed tables of the lunar calendar (lunar_tables.inc).

The tables are derived from astronomy, not copied from another calendar:

  * the Sun: the IAU SOFA/ERFA routines (Debian python3-erfa): the Earth's
    position from epv00, aberration, the IAU 2006 precession and the
    IAU 2000A nutation, giving the apparent longitude of date;
  * the Moon: PyEphem (Debian python3-ephem, after the ELP 2000 theory) for
    the instants of the new moons;
  * Delta T (TT - UT): the polynomials of Espenak and Meeus (2006), used for
    both bodies.

The months follow the rules of the Chinese calendar in force since 1645, as
the Purple Mountain Observatory and the Hong Kong Observatory apply them:

  * a month starts on the civil day of its new moon;
  * the month that holds the winter solstice is month 11;
  * when 13 new moons start between two month-11s, the first month in that
    span without a principal term (the terms at multiples of 30 degrees of
    solar longitude) is a leap month and repeats the number before it.

The civil day is that of the time in force: the local mean time of Beijing
(116 deg 25 min E, UTC+7:45:40) before 1929, the time of 120 deg E (UTC+8)
from 1929 on.

Usage:
  make_lunar_tables.py write [FILE]   write the tables (default: beside this script)
  make_lunar_tables.py check [FILE]   recompute and compare; exit 1 on any difference
  make_lunar_tables.py near [MINUTES] list new moons and terms that fall within
                                      MINUTES (default 15) of midnight
"""

import datetime
import math
import os
import sys
import warnings

import ephem
import erfa

# epv00 warns for instants outside 1900-2100; the few terms of 1899 and 2101
# that the computation touches are still well within its accuracy.
warnings.filterwarnings("ignore", category=erfa.ErfaWarning)

FIRST_YEAR = 1900          # first lunar year and first Gregorian year of the tables
LAST_YEAR = 2100           # last of each
TABLE_NAME = "lunar_tables.inc"

FIRST_TERM_LONGITUDE = 285.0          # term 1 (小寒); term k lies 15 degrees further on
SWITCH_TO_UTC8 = datetime.date(1929, 1, 1)
BEIJING_MEAN_OFFSET = datetime.timedelta(hours=(116 + 25 / 60) / 15)   # 7 h 45 min 40 s
UTC8_OFFSET = datetime.timedelta(hours=8)

MJD_EPOCH = datetime.datetime(1858, 11, 17)
EPHEM_MJD = 15019.5                    # ephem's day 0 (1899-12-31 12:00 UT) as MJD
C_AU_PER_DAY = 173.1446326846693
SUN_DEGREES_PER_DAY = 0.98564736


def delta_t(year):
    """TT - UT in seconds for a decimal year (Espenak and Meeus, 2006)."""
    if year < 1920:
        t = year - 1900
        return -2.79 + 1.494119 * t - 0.0598939 * t**2 + 0.0061966 * t**3 - 0.000197 * t**4
    if year < 1941:
        t = year - 1920
        return 21.20 + 0.84493 * t - 0.076100 * t**2 + 0.0020936 * t**3
    if year < 1961:
        t = year - 1950
        return 29.07 + 0.407 * t - t**2 / 233 + t**3 / 2547
    if year < 1986:
        t = year - 1975
        return 45.45 + 1.067 * t - t**2 / 260 - t**3 / 718
    if year < 2005:
        t = year - 2000
        return (63.86 + 0.3345 * t - 0.060374 * t**2 + 0.0017275 * t**3
                + 0.000651814 * t**4 + 0.00002373599 * t**5)
    if year < 2050:
        t = year - 2000
        return 62.92 + 0.32217 * t + 0.005589 * t**2
    return -20 + 32 * ((year - 1820) / 100) ** 2 - 0.5628 * (2150 - year)


def decimal_year(mjd_ut):
    return 2000.0 + (mjd_ut - 51544.5) / 365.25


def civil_date(mjd_ut):
    """The civil date in China of an instant (MJD, UT), in the time then in force."""
    utc = MJD_EPOCH + datetime.timedelta(days=mjd_ut)
    day8 = (utc + UTC8_OFFSET).date()
    if day8 >= SWITCH_TO_UTC8:
        return day8
    return (utc + BEIJING_MEAN_OFFSET).date()


def solar_longitude(mjd_ut):
    """Apparent geocentric ecliptic longitude of the Sun, of date, in degrees."""
    mjd_tt = mjd_ut + delta_t(decimal_year(mjd_ut)) / 86400.0
    heliocentric, barycentric = erfa.epv00(2400000.5, mjd_tt)
    sun = [-x for x in heliocentric[0]]
    distance = math.sqrt(sum(x * x for x in sun))
    direction = [x / distance for x in sun]
    velocity = [x / C_AU_PER_DAY for x in barycentric[1]]
    bm1 = math.sqrt(1.0 - sum(x * x for x in velocity))
    ra, dec = erfa.c2s(erfa.ab(direction, velocity, distance, bm1))
    longitude, _ = erfa.eqec06(2400000.5, mjd_tt, ra, dec)
    dpsi, _ = erfa.nut06a(2400000.5, mjd_tt)
    return math.degrees(longitude + dpsi) % 360.0


def term_instant(year, term):
    """Instant (MJD, UT) of solar term 1..24 in Gregorian `year`."""
    target = (FIRST_TERM_LONGITUDE + 15.0 * (term - 1)) % 360.0
    # Term 1 falls near 6 January; the terms are about 15.2 days apart.
    mjd = (datetime.datetime(year, 1, 6) - MJD_EPOCH).days + (term - 1) * 15.2184
    for _ in range(20):
        step = ((solar_longitude(mjd) - target + 180.0) % 360.0 - 180.0) / SUN_DEGREES_PER_DAY
        mjd -= step
        if abs(step) < 1e-7:
            break
    return mjd


def new_moon_instants(first_year, last_year):
    """Instants (MJD, UT) of the new moons from October of first_year to March of last_year."""
    instants = []
    t = ephem.next_new_moon(ephem.Date(datetime.datetime(first_year, 10, 1)))
    end = ephem.Date(datetime.datetime(last_year, 3, 1))
    while t < end:
        # PyEphem works in TT and turns to UT with its own Delta T; use ours.
        mjd_tt = float(t) + EPHEM_MJD + ephem.delta_t(t) / 86400.0
        instants.append(mjd_tt - delta_t(decimal_year(mjd_tt)) / 86400.0)
        t = ephem.next_new_moon(t + 1)
    return instants


def compute():
    """Returns (terms, years, events).

    terms:  {gregorian year: [24 civil dates]}
    years:  {lunar year: (leap month or 0, [month lengths in order], first day)}
    events: [(mjd, what)] of every new moon and term used
    """
    term_mjd = {y: [term_instant(y, k) for k in range(1, 25)]
                for y in range(FIRST_YEAR - 1, LAST_YEAR + 2)}
    terms = {y: [civil_date(t) for t in ts] for y, ts in term_mjd.items()}
    solstice = {y: terms[y][23] for y in terms}
    principal = sorted(d for y in terms for d in terms[y][1::2])
    moon_mjd = new_moon_instants(FIRST_YEAR - 2, LAST_YEAR + 2)
    moons = [civil_date(t) for t in moon_mjd]
    events = [(t, "new moon") for t in moon_mjd]
    events += [(t, f"term {k + 1}") for ts in term_mjd.values() for k, t in enumerate(ts)]

    def month11(year):
        return max(i for i, d in enumerate(moons) if d <= solstice[year])

    # Months of each span from one month 11 to the next: (start, lunar year, number, leap).
    months = []
    for y in range(FIRST_YEAR, LAST_YEAR + 2):
        a, b = month11(y - 1), month11(y)
        leap_index = None
        if b - a == 13:
            leap_index = next(i for i in range(a + 1, b)
                              if not any(moons[i] <= d < moons[i + 1] for d in principal))
        number = 11
        for i in range(a, b):
            leap = i == leap_index
            if i > a and not leap:
                number = number % 12 + 1
            months.append((moons[i], y - 1 if number >= 11 else y, number, leap))
    months.append((moons[month11(LAST_YEAR + 1)], None, None, None))

    collected = {}
    for i, (start, lunar_year, number, leap) in enumerate(months[:-1]):
        length = (months[i + 1][0] - start).days
        assert length in (29, 30), (start, length)
        collected.setdefault(lunar_year, []).append((number, leap, length, start))
    years = {}
    for y in range(FIRST_YEAR, LAST_YEAR + 1):
        months_of_year = collected[y]
        leap_month = next((n for n, leap, _, _ in months_of_year if leap), 0)
        expected = [(m, False) for m in range(1, 13)]
        if leap_month:
            expected.insert(leap_month, (leap_month, True))
        assert [(n, leap) for n, leap, _, _ in months_of_year] == expected, (y, months_of_year)
        years[y] = (leap_month, [n for _, _, n, _ in months_of_year], months_of_year[0][3])
    return terms, years, events


def render(terms, years):
    first_new_year = years[FIRST_YEAR][2]
    out = [
        "// Generated by make_lunar_tables.py from the positions of the Sun (ERFA)",
        "// and the Moon (PyEphem); regenerate with it rather than editing by hand.",
        f"// Lunar years {FIRST_YEAR}..{LAST_YEAR}; Gregorian years {FIRST_YEAR}..{LAST_YEAR}.",
        "",
        f"inline constexpr int kTableFirstYear = {FIRST_YEAR};",
        f"inline constexpr int kTableLastYear = {LAST_YEAR};",
        f"// Lunar {FIRST_YEAR}-1-1.",
        f"inline constexpr int kFirstNewYear[3] = {{{first_new_year.year}, "
        f"{first_new_year.month}, {first_new_year.day}}};",
        "",
        "// Leap month of each lunar year, two years a byte, the first of a pair in",
        "// the high nibble; 0 when the year has none.",
        "inline constexpr unsigned char kLeapMonths[] = {",
    ]
    leaps = [years[y][0] for y in range(FIRST_YEAR, LAST_YEAR + 1)]
    if len(leaps) % 2:
        leaps.append(0)
    pairs = [f"0x{leaps[i]:x}{leaps[i + 1]:x}," for i in range(0, len(leaps), 2)]
    for i in range(0, len(pairs), 12):
        out.append("    " + " ".join(pairs[i:i + 12]))
    out += [
        "};",
        "",
        "// Month lengths of each lunar year: month 1 at bit 15, each later month",
        "// (a leap month right after the month it repeats) one bit lower; a set",
        "// bit is a 30-day month, a clear one 29 days.",
        "inline constexpr unsigned short kMonthLengths[] = {",
    ]
    for y in range(FIRST_YEAR, LAST_YEAR + 1):
        leap, lengths, first_day = years[y]
        bits = sum(1 << (15 - i) for i, n in enumerate(lengths) if n == 30)
        note = f", leap month {leap}" if leap else ""
        out.append(f"    0x{bits:04x},  // {y}: 1-1 is {first_day.isoformat()}{note}")
    out += [
        "};",
        "",
        "// Solar terms, one byte per Gregorian month: the month's first term falls",
        "// on day 15 - high nibble, its second on day 15 + low nibble.",
        "inline constexpr unsigned char kSolarTerms[] = {",
    ]
    for y in range(FIRST_YEAR, LAST_YEAR + 1):
        cells = []
        for m in range(12):
            first, second = terms[y][2 * m], terms[y][2 * m + 1]
            assert first.month == m + 1 and second.month == m + 1, (y, m, first, second)
            high, low = 15 - first.day, second.day - 15
            assert 0 <= high <= 15 and 0 <= low <= 15, (y, m, high, low)
            cells.append(f"0x{high:x}{low:x},")
        out.append("    " + " ".join(cells) + f"  // {y}")
    out += ["};", ""]
    return "\n".join(out)


def near_midnight(events, minutes):
    """Events whose civil day would change if their instant moved by `minutes`."""
    found = []
    for mjd, what in sorted(events):
        day = civil_date(mjd)
        margin = datetime.timedelta(minutes=minutes).total_seconds() / 86400.0
        if civil_date(mjd - margin) != day or civil_date(mjd + margin) != day:
            utc = MJD_EPOCH + datetime.timedelta(days=mjd)
            found.append(f"{utc:%Y-%m-%d %H:%M:%S} UT  {what:9}  civil day {day}")
    return found


def main(argv):
    if len(argv) < 2 or argv[1] not in ("write", "check", "near"):
        sys.stderr.write(__doc__)
        return 2
    terms, years, events = compute()
    if argv[1] == "near":
        print("\n".join(near_midnight(events, float(argv[2]) if len(argv) > 2 else 15.0)))
        return 0
    path = argv[2] if len(argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      TABLE_NAME)
    text = render(terms, years)
    if argv[1] == "write":
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        print(f"wrote {path}")
        return 0
    with open(path, encoding="utf-8") as f:
        stored = f.read()
    if stored == text:
        print(f"{path}: agrees with the astronomical computation")
        return 0
    import difflib
    sys.stdout.writelines(difflib.unified_diff(stored.splitlines(True), text.splitlines(True),
                                               "stored", "computed"))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
