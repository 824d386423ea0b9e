#!/usr/bin/python3
# The independent figures of test_calibration.cpp: the calibration fits of its site sets computed
# with NumPy and SciPy (Debian's python3-numpy and python3-scipy), the studentized residuals by
# refitting with each site left out and dividing its prediction error by that fit's own standard
# error of prediction (not by the closed form the program uses). Prints the C++ tables the test
# holds; run it again after changing a site set and paste its output over the old tables.
#   /usr/bin/python3 tests/core/quality/reference_figures.py
import numpy as np
from scipy import stats


def offset_fit(x, y):
    d = y - x
    n = len(d)
    out = {"intercept": d.mean(), "slope": 1.0, "residuals": d - d.mean()}
    if n >= 2:
        s = d.std(ddof=1)
        t = stats.t.ppf(0.975, n - 1)
        out.update(sd=s, se=s / np.sqrt(n), t=t, pi=t * s * np.sqrt(1 + 1 / n))
    stud = []
    for i in range(n):
        rest = np.delete(d, i)
        if n - 1 < 2:
            stud.append(float("nan"))
            continue
        s_i = rest.std(ddof=1)
        stud.append((d[i] - rest.mean()) / (s_i * np.sqrt(1 + 1 / (n - 1))))
    out["studentized"] = np.array(stud)
    return out


def line_fit(x, y, x0):
    n = len(x)
    r = stats.linregress(x, y)
    fitted = r.intercept + r.slope * x
    e = y - fitted
    out = {"intercept": r.intercept, "slope": r.slope, "residuals": e, "r2": r.rvalue ** 2}
    if n >= 3:
        s = np.sqrt((e ** 2).sum() / (n - 2))
        t = stats.t.ppf(0.975, n - 2)
        sxx = ((x - x.mean()) ** 2).sum()
        out.update(sd=s, se=s / np.sqrt(n), slope_se=r.stderr, t=t,
                   pi=t * s * np.sqrt(1 + 1 / n + (x0 - x.mean()) ** 2 / sxx))
    stud = []
    for i in range(n):
        xr, yr = np.delete(x, i), np.delete(y, i)
        if n - 1 < 3:
            stud.append(float("nan"))
            continue
        ri = stats.linregress(xr, yr)
        ei = yr - (ri.intercept + ri.slope * xr)
        s_i = np.sqrt((ei ** 2).sum() / (n - 3))
        sxx_i = ((xr - xr.mean()) ** 2).sum()
        pred_se = s_i * np.sqrt(1 + 1 / (n - 1) + (x[i] - xr.mean()) ** 2 / sxx_i)
        stud.append((y[i] - (ri.intercept + ri.slope * x[i])) / pred_se)
    out["studentized"] = np.array(stud)
    return out


def cxx(v):
    return "NaN" if np.isnan(v) else repr(float(v))


def show(name, sites, kind, x0=None):
    x = np.array([np.mean(r) for _, r, _ in sites])
    y = np.array([c for _, _, c in sites])
    f = offset_fit(x, y) if kind == "offset" else line_fit(x, y, x0)
    print(f"// {name}: {kind} fit of {len(sites)} sites")
    keys = ["intercept", "slope", "sd", "se", "slope_se", "r2", "t", "pi"]
    print("{" + ", ".join(f".{k} = {cxx(f.get(k, float('nan')))}" for k in keys) + ",")
    print(" .residuals = {" + ", ".join(cxx(v) for v in f["residuals"]) + "},")
    print(" .studentized = {" + ", ".join(cxx(v) for v in f["studentized"]) + "}},")


def sites_cxx(sites):
    rows = []
    for name, readings, core in sites:
        rows.append('{"%s", {%s}, %r}' % (name, ", ".join(repr(float(r)) for r in readings),
                                         float(core)))
    return "{" + ",\n ".join(rows) + "}"


# Hand-made: six sites, one to three readings each, the last one far off the others.
hand = [("1", [2301.5, 2299.0, 2303.1], 2350.2), ("2", [2280.0, 2284.0], 2331.0),
        ("3", [2320.0], 2362.5), ("4", [2310.2], 2360.0), ("5", [2295.5], 2339.0),
        ("6", [2330.0], 2400.0)]
# Hand-made for a line: the gauge reads low on dense spots (slope above 1).
slope = [("A", [2210.0, 2214.0], 2245.0), ("B", [2236.0], 2281.0), ("C", [2251.0, 2249.0], 2300.5),
         ("D", [2268.0], 2324.0), ("E", [2290.0, 2288.0, 2292.0], 2352.0), ("F", [2305.0], 2371.5),
         ("G", [2322.0], 2393.0), ("H", [2341.0, 2339.0], 2416.0)]
# Random: fixed seeds; gauge readings scatter 5 kg/m^3 about the spot, cores 8 about the line.
rng = np.random.default_rng(20240515)
random_sites = []
for i in range(20):
    true = rng.normal(2300, 40)
    readings = np.round(true + rng.normal(0, 5, rng.integers(1, 4)), 1)
    core = round(25 + 1.02 * true + rng.normal(0, 8), 1)
    random_sites.append((f"R{i + 1}", list(readings), core))
three = [("a", [2300.0], 2340.0), ("b", [2310.0], 2352.0), ("c", [2290.0], 2333.0)]

print("// Site sets")
for name, s in [("Hand", hand), ("Slope", slope), ("Random", random_sites), ("Three", three)]:
    print(f"const std::vector<CalibrationSite> {name} = {sites_cxx(s)};")
print()
show("Hand", hand, "offset")
show("Hand", hand, "line", np.mean([np.mean(r) for _, r, _ in hand]))
show("Slope", slope, "offset")
show("Slope", slope, "line", 2250.0)
show("Random", random_sites, "offset")
show("Random", random_sites, "line", 2380.0)
show("Three", three, "offset")
show("Three", three, "line", 2300.0)
