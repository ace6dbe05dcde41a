#!/usr/bin/python3
"""Compares the program's lunar calendar with independent calendars.

References:
  * lunar           - the C program of Fung F. Lee and Ricky Yeung, built on
                      tables compiled from published almanacs (1900-2049),
                      a Debian package;
  * python3-lunardate - a table of its own (1900-2099), a Debian package;
  * reference_2100.txt.gz - every day of the Gregorian year 2100, where no
                      Debian package reaches, computed once by the npm
                      package lunar-javascript (make_tail_reference.js says
                      how); read from the committed file, so no npm is needed.

The program's calendar comes from `lunar_dump` (core/lunar), which prints
every day of a range. Every day from the first lunar new year of the tables
(1900-01-31) to 2100-12-31, the last day the month calendar draws with lunar
texts, is compared with lunardate up to the end of its range and with the
2100 reference after it (the two overlap in January and early February
2100). Debian's lunar is asked about the first and the last day of every
month of the program's calendar up to 2049-12-31: both calendars count the
days of a month one by one, so agreeing on both ends of a month is agreeing
on each of its days; this keeps the test to a few thousand runs of the
program.

The days on which the references are known to differ are listed in KNOWN,
each with the reason; any other difference, or a listed one that no longer
shows, fails the comparison.

Usage: compare_reference.py --dump PATH/lunar_dump
"""

import argparse
import concurrent.futures
import datetime
import gzip
import os
import re
import subprocess
import sys

from lunardate import LunarDate

FIRST = datetime.date(1900, 1, 31)               # lunar new year of the tables' first year
LAST = datetime.date(2100, 12, 31)               # the month calendar's last day with lunar texts
LUNARDATE_LAST = datetime.date(2100, 2, 8)       # lunardate's last lunar year ends here
DEBIAN_LUNAR_LAST = datetime.date(2049, 12, 31)
TAIL_REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference_2100.txt.gz")

# First day and length of each run of days on which the references differ,
# with the reason. The instants are those of the astronomical computation
# behind our tables (make_lunar_tables.py near 15 lists every close call).
KNOWN = {
    # Month 4 of 1906: new moon 1906-04-23 at 23:52 local mean time of
    # Beijing, the time kept before 1929; the almanac of the year began the
    # month a day later.
    (datetime.date(1906, 4, 23), 30): "new moon 8 minutes before midnight (Beijing mean time)",
    # Month 6 of 1933: new moon 1933-07-23 at 00:03 (UTC+8); the almanac of
    # the year began the month a day early.
    (datetime.date(1933, 7, 22), 30): "new moon 3 minutes after midnight",
    # Month 11 of 1954: new moon 1954-11-25 at 20:30 (UTC+8). The references
    # begin the month on 26 November and give it 29 days: an error of their
    # table.
    (datetime.date(1954, 11, 25), 30): "reference error: new moon at 20:30",
    # Month 11 of 1956: new moon 1956-12-02 at 16:12 (UTC+8); as for 1954.
    (datetime.date(1956, 12, 2), 30): "reference error: new moon at 16:12",
    # Month 8 of 1978: new moon 1978-09-03 at 00:09 (UTC+8); the almanac of
    # the year began the month on 2 September.
    (datetime.date(1978, 9, 2), 30): "new moon 9 minutes after midnight",
    # Month 9 of 2057: new moon 2057-09-29 at 00:00:04 (UTC+8), a call that
    # the still unknown Delta T of 2057 decides; lunardate has 28 September.
    (datetime.date(2057, 9, 28), 30): "new moon seconds after midnight; Delta T",
}


def read_dump(path, first, last):
    out = subprocess.run([path, first.isoformat(), last.isoformat()], check=True,
                         capture_output=True, text=True).stdout
    days = {}
    for line in out.splitlines():
        text, year, month, day, leap, _term = line.split()
        days[datetime.date.fromisoformat(text)] = (int(year), int(month), int(day), leap == "1")
    return days


def runs(dates):
    """Groups sorted dates into (first day, length) runs of consecutive days."""
    result = []
    for d in sorted(dates):
        if result and result[-1][0] + datetime.timedelta(days=result[-1][1]) == d:
            result[-1] = (result[-1][0], result[-1][1] + 1)
        else:
            result.append((d, 1))
    return result


def known_in(first, last):
    return {k for k in KNOWN if first <= k[0] <= last}


def read_tail_reference():
    days = {}
    with gzip.open(TAIL_REFERENCE, "rt", encoding="ascii") as f:
        for line in f:
            text, year, month, day, leap = line.split()
            days[datetime.date.fromisoformat(text)] = (int(year), int(month), int(day), leap == "1")
    return days


def compare_lunardate(ours, first, last):
    differing = []
    d = first
    while d <= last:
        ref = LunarDate.fromSolarDate(d.year, d.month, d.day)
        if (ref.year, ref.month, ref.day, bool(ref.isLeapMonth)) != ours[d]:
            differing.append(d)
        d += datetime.timedelta(days=1)
    return set(runs(differing))


DEBIAN_LINE = re.compile(r"^Lunar : (\d+)\.(\d+)(Leap)?\.(\d+)\.", re.M)


def debian_lunar(d):
    out = subprocess.run(["lunar", str(d.year), str(d.month), str(d.day)], check=True,
                         capture_output=True, text=True).stdout
    m = DEBIAN_LINE.search(out)
    if not m:
        raise RuntimeError(f"lunar gave no lunar date for {d}:\n{out}")
    return int(m.group(1)), int(m.group(2)), int(m.group(4)), m.group(3) is not None


def compare_debian_lunar(ours, first, last):
    """Asks for the first and last day of every month; returns the differing days."""
    ends = set()
    d = first
    while d <= last:
        if ours[d][2] == 1:
            ends.add(d)
            if d - datetime.timedelta(days=1) >= first:
                ends.add(d - datetime.timedelta(days=1))
        d += datetime.timedelta(days=1)
    ends |= {first, last}
    ends = sorted(ends)
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        answers = dict(zip(ends, pool.map(debian_lunar, ends)))
    return len(ends), [d for d in ends if answers[d] != ours[d]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="path of the lunar_dump program")
    args = parser.parse_args()

    ours = read_dump(args.dump, FIRST, LAST)
    failures = []

    found = compare_lunardate(ours, FIRST, LUNARDATE_LAST)
    expected = known_in(FIRST, LUNARDATE_LAST)
    for run in sorted(found - expected):
        failures.append(f"lunardate differs from {run[0]} for {run[1]} days")
    for run in sorted(expected - found):
        failures.append(f"lunardate no longer differs from {run[0]} for {run[1]} days: update KNOWN")
    checked = (LUNARDATE_LAST - FIRST).days + 1
    print(f"lunardate: {checked} days from {FIRST} to {LUNARDATE_LAST}, "
          f"{len(found & expected)} known differences")

    tail = read_tail_reference()
    tail_first, tail_last = min(tail), max(tail)
    if tail_first > LUNARDATE_LAST + datetime.timedelta(days=1) or tail_last < LAST:
        failures.append(f"the 2100 reference covers {tail_first} to {tail_last}: "
                        f"it must reach from {LUNARDATE_LAST} to {LAST}")
    found = set(runs(d for d in tail if d in ours and tail[d] != ours[d]))
    expected = known_in(tail_first, tail_last)
    for run in sorted(found - expected):
        failures.append(f"the 2100 reference differs from {run[0]} for {run[1]} days")
    for run in sorted(expected - found):
        failures.append(f"the 2100 reference no longer differs from {run[0]}: update KNOWN")
    print(f"2100 reference: {len(tail)} days from {tail_first} to {tail_last}, "
          f"{len(found & expected)} known differences")

    asked, differing = compare_debian_lunar(ours, FIRST, DEBIAN_LUNAR_LAST)
    expected = known_in(FIRST, DEBIAN_LUNAR_LAST)
    seen = set()
    for d in differing:
        run = next((k for k in expected
                    if k[0] <= d < k[0] + datetime.timedelta(days=k[1])), None)
        if run is None:
            failures.append(f"Debian lunar differs on {d}: ours {ours[d]}")
        else:
            seen.add(run)
    for run in sorted(expected - seen):
        failures.append(f"Debian lunar no longer differs from {run[0]}: update KNOWN")
    print(f"Debian lunar: first and last day of every month from {FIRST} to "
          f"{DEBIAN_LUNAR_LAST} ({asked} days asked), {len(seen)} known differences")

    if failures:
        print("\n".join(failures))
        return 1
    covered = (LAST - FIRST).days + 1
    print(f"agreed: every day from {FIRST} to {LAST} ({covered} days) "
          f"apart from the known differences")
    return 0


if __name__ == "__main__":
    sys.exit(main())
