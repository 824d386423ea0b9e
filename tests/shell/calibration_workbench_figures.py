#!/usr/bin/python3
# The independent figures of test_calibration_workbench.cpp: the fits of its four core sites and
# the corrected values of its records, computed with NumPy (least squares through numpy.polyfit,
# studentized residuals by refitting with each site left out) and SciPy's Student's t, printed
# as the program shows them (two places for densities, one for percentages, decimal comma).
# Run by hand after changing the test's records or cores:
#   /usr/bin/python3 tests/shell/calibration_workbench_figures.py
import numpy as np
from scipy import stats

# The sites as the test pairs them: gauge readings (records' densities) and core densities.
sites = [("1", [2300.0, 2310.0], 2331.0),
         ("2", [2350.0, 2356.5, 2362.0], 2388.5),
         ("3", [2401.25], 2420.0),
         ("4", [2250.5, 2262.0], 2290.0)]
x = np.array([np.mean(r) for _, r, _ in sites])
y = np.array([c for _, _, c in sites])
n = len(x)


def shown(v, places):
    return f"{v:.{places}f}".replace(".", ",")


def signed(v, places):
    t = shown(v, places)
    return t if t.startswith("-") or set(t) <= set("0,") else "+" + t


# Offset: core - gauge averaged over the sites.
d = y - x
offset = d.mean()
sd = d.std(ddof=1)
t = stats.t.ppf(0.975, n - 1)
stud = []
for i in range(n):
    rest = np.delete(d, i)
    stud.append((d[i] - rest.mean()) / (rest.std(ddof=1) * np.sqrt(1 + 1 / (n - 1))))
print("offset", repr(offset), shown(offset, 2), "sd", shown(sd, 2), "se", shown(sd / np.sqrt(n), 2),
      "pi", shown(t * sd * np.sqrt(1 + 1 / n), 2), "at", shown(x.mean(), 2), "t", shown(t, 3))
print("  residuals", [signed(v, 2) for v in d - offset], "studentized", [signed(v, 2) for v in stud])

# Line: core = a + b * gauge.
b, a = np.polyfit(x, y, 1)
e = y - (a + b * x)
sdl = np.sqrt((e ** 2).sum() / (n - 2))
sxx = ((x - x.mean()) ** 2).sum()
r2 = 1 - (e ** 2).sum() / ((y - y.mean()) ** 2).sum()
tl = stats.t.ppf(0.975, n - 2)
print("line a", shown(a, 2), "b", shown(b, 4), "se b", shown(sdl / np.sqrt(sxx), 4), "sd",
      shown(sdl, 2), "r2", shown(r2, 4), "pi", shown(tl * sdl * np.sqrt(1 + 1 / n), 2), "t",
      shown(tl, 3))
print("  residuals", [signed(v, 2) for v in e])

# Corrected values of the records (density, reference density) through the offset.
def corrected(records):
    for density, ref in records:
        c = density + offset
        print("  ", shown(c, 2), shown((1 - c / ref) * 100, 1), shown(c / ref * 100, 1),
              repr(c / ref * 100))

print("first commit, records 1..10")
corrected([(2300.0, 2450.0), (2310.0, 2450.0), (2350.0, 2480.0), (2356.5, 2480.0),
           (2362.0, 2480.0), (2401.25, 2500.0), (2250.5, 2400.0), (2262.0, 2400.0),
           (2200.0, 2400.0), (2380.0, 2500.0)])
print("second commit, records 21..23")
corrected([(2420.5, 2500.0), (2333.0, 2450.0), (2290.0, 2500.0)])
print("third commit, as many records, record 22 measured again")
corrected([(2420.5, 2500.0), (2350.0, 2450.0), (2290.0, 2500.0)])
