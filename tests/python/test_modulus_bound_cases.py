"""The table of borderline cases of the Hermiticity check (tests/cpp/modulus_bound_cases.txt), whose C++ test
holds src/exact/modulus_bound.* to its decisions on every architecture CI runs it on: each decision is the
exact rational comparison re^2 + im^2 > tolerance^2, and the table covers what the comparison must get right."""

import math
import pathlib
from fractions import Fraction

ROOT = pathlib.Path(__file__).resolve().parents[2]
TABLE = ROOT / "tests" / "cpp" / "modulus_bound_cases.txt"


def rows():
    for line in TABLE.read_text().splitlines():
        if line and not line.startswith("#"):
            group, re, im, tolerance, decision = line.split()
            yield group, float.fromhex(re), float.fromhex(im), float.fromhex(tolerance), decision


def exact_decision(re, im, tolerance):
    if not (math.isfinite(re) and math.isfinite(im)):
        return "exceeds"
    return "exceeds" if Fraction(re) ** 2 + Fraction(im) ** 2 > Fraction(tolerance) ** 2 else "within"


def test_every_decision_is_the_exact_rational_one():
    table = list(rows())
    assert table
    for group, re, im, tolerance, decision in table:
        assert math.isfinite(tolerance) and tolerance >= 0, (group, re, im, tolerance)
        assert decision == exact_decision(re, im, tolerance), (group, re.hex(), im.hex(), tolerance.hex())


def test_the_table_covers_the_borderline():
    table = list(rows())
    values = [value for _, re, im, tolerance, _ in table for value in (re, im, tolerance)]
    # Differences exactly at the tolerance, and one unit in the last place either side of it.
    equal = [row for row in table if row[4] == "within" and math.isfinite(row[1]) and
             Fraction(row[1]) ** 2 + Fraction(row[2]) ** 2 == Fraction(row[3]) ** 2 and row[3] > 0]
    assert equal
    assert ("ulp-above", math.nextafter(1e-10, math.inf), 0.0, 1e-10, "exceeds") in table
    assert ("ulp-below", math.nextafter(1e-10, 0), 0.0, 1e-10, "within") in table
    assert any(group == "ulp-above" for group, *_ in table) and any(group == "ulp-below" for group, *_ in table)
    # Where a correctly rounded hypot equals the tolerance while the exact modulus is above it.
    assert any(decision == "exceeds" and math.isfinite(re) and 0 < tolerance < 1e150 and
               float(Fraction(re) ** 2 + Fraction(im) ** 2) == tolerance ** 2
               for _, re, im, tolerance, decision in table)
    # Subnormal, huge, infinite and NaN parts, the largest double and a tolerance of zero.
    assert any(0 < abs(value) < 2.0 ** -1022 for value in values)
    assert 5e-324 in values and 1.7976931348623157e308 in values
    assert any(math.isinf(value) for value in values) and any(math.isnan(value) for value in values)
    assert any(tolerance == 0 for _, _, _, tolerance, _ in table)
    assert {decision for *_, decision in table} == {"exceeds", "within"}
