#!/usr/bin/env python3
"""The benchmark scripts' own verdicts, on made-up figures and with fake engines.

No benchmark runs: every engine a script starts is a stand-in written here, which prints the
figures and results a case gives it (or fails, or prints nonsense) in the form the real one
prints. A script must read "met" only when every figure it judges was measured and every side
computed the same; anything else reads MISSED.
"""
import json
import math
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)
sys.dont_write_bytecode = True  # no compiled copy of verdict.py left in the source tree
import verdict  # noqa: E402

NAN = float("nan")


class FiguresTest(unittest.TestCase):
    def test_a_target_is_met_only_by_a_measured_figure(self):
        rows = [
            # value, bound, limit, met, why
            (1.2, "at most", 1.5, True, "within"),
            (1.5, "at most", 1.5, True, "on the bound"),
            (1.51, "at most", 1.5, False, "beyond"),
            (0.7, "at least", 0.7, True, "on the bound"),
            (0.69, "at least", 0.7, False, "below"),
            (0.99, "below", 1, True, "strictly below"),
            (1.0, "below", 1, False, "equal is not below"),
            ("1.25", "at most", 1.5, True, "a number printed as text"),
            (NAN, "at most", 1.5, False, "NaN passes every comparison written as 'not above'"),
            (NAN, "at least", 0.25, False, "NaN, the other way"),
            ("nan", "at most", 1.5, False, "NaN printed as text"),
            (float("inf"), "at least", 0.5, False, "an infinity is no measurement"),
            (float("-inf"), "at most", 2, False, "nor the negative one"),
            (None, "at most", 2, False, "a missing figure"),
            ("", "at most", 2, False, "an empty field"),
            ("n/a", "at most", 2, False, "a placeholder a script printed"),
            ("12ms", "at most", 20, False, "not a number"),
            (True, "at most", 2, False, "a flag is not a figure"),
        ]
        for value, bound, limit, expected, why in rows:
            with self.subTest(value=value, bound=bound, why=why):
                self.assertEqual(verdict.met(value, bound, limit), expected)

    def test_a_ratio_needs_two_measured_positive_figures(self):
        rows = [
            (3.0, 2.0, 1.5, "both measured"),
            (0.0, 2.0, None, "a side that took no time did not run"),
            (2.0, 0.0, None, "nor one that moved nothing"),
            (-1.0, 2.0, None, "a negative time"),
            (NAN, 2.0, None, "NaN"),
            (2.0, None, None, "a missing side"),
            ("4", "2", 2.0, "numbers printed as text"),
        ]
        for a, b, expected, why in rows:
            with self.subTest(a=a, b=b, why=why):
                self.assertEqual(verdict.ratio(a, b), expected)

    def test_results_agree_within_the_tolerance_of_32_bit_floats(self):
        exact = 499999500000.0
        rows = [
            ([exact, exact * (1 + 1.2e-4), exact], 1e-3, 3, True, "our float sum, 1.2e-4 off"),
            ([exact, exact * 1.01, exact], 1e-3, 3, False, "one percent off is another sum"),
            ([exact * (1 + 1.2e-4), exact], 1e-5, 2, False, "the tolerance of the other programs"),
            ([NAN, exact, exact], 1e-3, 3, False, "NaN agrees with nothing"),
            ([exact, NAN], 1e-3, 2, False, "not even as the second"),
            ([exact, exact], 1e-3, 3, False, "an engine gave no result"),
            (["46368", 46368, "46368.0"], 1e-5, 3, True, "the same number printed differently"),
            ([], 1e-5, None, False, "no results at all"),
        ]
        for values, tolerance, count, expected, why in rows:
            with self.subTest(why=why):
                self.assertEqual(verdict.same(values, tolerance, count), expected)

    def test_the_command_prints_the_verdict_and_its_status(self):
        rows = [
            ("1.20", "at most", "1.5", 0, "x: 1.20 (target at most 1.5): met"),
            ("nan", "at most", "1.5", 1, "x: n/a (target at most 1.5): MISSED"),
            ("", "at least", "0.7", 1, "x: n/a (target at least 0.7): MISSED"),
        ]
        for figure, bound, limit, status, line in rows:
            with self.subTest(figure=figure):
                done = subprocess.run([sys.executable, os.path.join(BENCH, "verdict.py"), "x", figure, bound, limit],
                                      stdout=subprocess.PIPE, text=True)
                self.assertEqual((done.returncode, done.stdout.strip()), (status, line))

    def test_a_report_without_runs_gives_no_figures_and_says_why(self):
        runs, failed = verdict.benchmarks("")
        self.assertEqual(runs, [])
        self.assertEqual(len(failed), 1)
        report = {"benchmarks": [{"name": "BM_A", "real_time": 1.0},
                                 {"name": "BM_B", "error_occurred": True, "error_message": "Unknown class: BenchNode"}]}
        runs, failed = verdict.benchmarks("some text first\n" + json.dumps(report))
        self.assertEqual([r["name"] for r in runs], ["BM_A"])
        self.assertEqual(failed, ["BM_B failed: Unknown class: BenchNode"])


# One stand-in for every engine, told what to print by FAKE_PLAN (JSON) and which engine it is
# by its file name: bench_script_exec prints the benchmark library's CSV, lua5.4, duk and mujs
# print the lines the scripts' drivers print, any other bench_* prints the JSON report of the
# runs FAKE_PLAN lists whose names match --benchmark_filter (to --benchmark_out as well).
FAKE_ENGINE = r'''
import json, os, re, sys
plan = json.loads(os.environ["FAKE_PLAN"])
me = os.path.basename(sys.argv[0])
args = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
engine = {"bench_script_exec": "ours", "lua5.4": "lua"}.get(me, me)
mine = plan.get(engine, {})
if mine.get("fail"):
    sys.stderr.write("%s: crashed\n" % me)
    sys.exit(3)
if me in ("bench_script_exec", "lua5.4", "duk", "mujs"):
    programs = plan["programs"][:5] if me == "mujs" else plan["programs"]
    results = dict(plan["results"], **mine.get("results", {}))
    ms = dict((p, mine.get("ms", 1.0)) for p in programs)
    ms.update(mine.get("ms_of", {}))
    reps = int(args.get("benchmark_repetitions", "2"))
    if me == "bench_script_exec":
        names = plan["bench_names"]
        print("name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,"
              "error_occurred,error_message,\"result\"")
        for p in programs:
            for _ in range(reps):
                print('"%s",1,%s,%s,ms,,,,,,%s' % (names[p], ms[p], ms[p], results[p]))
            print('"%s_mean",1,%s,%s,ms,,,,,,%s' % (names[p], ms[p], ms[p], results[p]))
    else:
        for p in programs:
            print(mine.get("line", "%s %s %s %s") % (p, ms[p], ms[p], results[p]))
    sys.exit(0)
flt = re.compile(args.get("benchmark_filter", "."))
runs = [dict(run, name=run.get("name", name), run_name=run.get("run_name", name))
        for name, listed in plan.get("runs", {}).items() if flt.search(name) for run in listed]
text = json.dumps({"context": {}, "benchmarks": runs})
if "benchmark_out" in args:
    open(args["benchmark_out"], "w").write(text)
print(text)
sys.exit(plan.get("status", 0))
'''


class FakeEngines:
    """A build folder and a PATH whose engines are the stand-in."""

    def __init__(self, work, names):
        self.build = os.path.join(work, "build")
        self.path = os.path.join(work, "path")
        os.makedirs(os.path.join(self.build, "bench"))
        os.makedirs(self.path)
        program = os.path.join(work, "fake_engine.py")
        with open(program, "w") as f:
            # Without site packages: a stand-in for a compiled program starts as fast as it can.
            f.write("#!%s -S\n%s" % (sys.executable, FAKE_ENGINE))
        os.chmod(program, os.stat(program).st_mode | stat.S_IEXEC)
        for name in names:
            folder = self.path if name in ("lua5.4", "duk", "mujs") else os.path.join(self.build, "bench")
            os.symlink(program, os.path.join(folder, name))

    def run(self, script, plan, extra_env=None):
        # Every core: the stand-ins measure nothing, and one core of a busy machine is slow to get.
        env = dict(os.environ, FAKE_PLAN=json.dumps(plan), PATH=self.path + os.pathsep + os.environ["PATH"],
                   QOR_BENCH_ROUNDS="1", QOR_BENCH_REPS="2", QOR_BENCH_CPU="0-%d" % (os.cpu_count() - 1),
                   DISPLAY=":fake", QOR_BENCH_CALLGRIND="0")
        env.update(extra_env or {})
        done = subprocess.run(["bash", os.path.join(BENCH, script), self.build], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=120)
        return done.returncode, done.stdout


PROGRAMS = ["fib", "loop", "strings", "instances", "arrays", "methods", "msort", "matrix", "trees", "textscan"]
SCRIPT_EXEC_NAMES = {"fib": "BM_Fib24", "loop": "BM_NumericLoop", "strings": "BM_StringConcat",
                     "instances": "BM_Instances", "arrays": "BM_ArraySum", "methods": "BM_MethodCalls",
                     "msort": "BM_MergeSort", "matrix": "BM_Matrix", "trees": "BM_BinaryTrees", "textscan": "BM_TextScan"}
RESULTS = {"fib": 46368, "loop": 499999500000, "strings": -1, "instances": 100000, "arrays": 4999950000,
           "methods": 300000, "msort": 98317, "matrix": 1016, "trees": 131068, "textscan": 6250000}


@unittest.skipUnless(all(subprocess.run(["sh", "-c", "command -v %s" % t], stdout=subprocess.DEVNULL).returncode == 0
                         for t in ("cc", "taskset")), "needs cc and taskset")
class CompareScriptsTest(unittest.TestCase):
    """compare_scripts.sh with four stand-in engines: ours at 0.4 of every peer's time unless a
    case says otherwise."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.engines = FakeEngines(self.work.name, ["bench_script_exec", "lua5.4", "duk", "mujs"])

    def tearDown(self):
        self.work.cleanup()

    def run_case(self, **engines):
        plan = {"programs": PROGRAMS, "bench_names": SCRIPT_EXEC_NAMES, "results": RESULTS,
                "ours": {"ms": 1.0}, "lua": {"ms": 2.5}, "duk": {"ms": 2.5}, "mujs": {"ms": 2.5}}
        for engine, behaviour in engines.items():
            plan[engine] = dict(plan[engine], **behaviour)
        return self.engines.run("compare_scripts.sh", plan)

    def test_verdicts(self):
        off = lambda program, by: {program: RESULTS[program] * (1 + by)}
        rows = [
            # engines, exit status, the last line, why
            ({}, 0, "targets: met", "every figure measured, every result the same"),
            ({"ours": {"results": off("loop", 1.2e-4)}}, 0, "targets: met",
             "a 32-bit float sum 1.2e-4 off the exact one is the same result"),
            ({"ours": {"results": off("arrays", 1.2e-5)}}, 0, "targets: met", "and 1.2e-5 off"),
            ({"ours": {"ms": 0.01, "results": {"loop": "nan", "arrays": "nan"}}}, 2,
             "targets: MISSED (no verdict on results that differ)", "an engine returning NaN in no time"),
            ({"ours": {"results": off("loop", 0.01)}}, 2, "targets: MISSED (no verdict on results that differ)",
             "a loop sum one percent off"),
            ({"duk": {"results": {"fib": 46367}}}, 2, "targets: MISSED (no verdict on results that differ)",
             "a peer's wrong result voids the comparison as well"),
            ({"duk": {"fail": True}}, 1, "targets: MISSED", "a peer that failed gave no figures"),
            ({"ours": {"fail": True}}, 1, "targets: MISSED", "nor did our engine"),
            ({"lua": {"line": "%s fast slow %s"}}, 1, "targets: MISSED", "a peer that printed no numbers"),
            ({"mujs": {"ms": 0.0}}, 1, "targets: MISSED", "a peer that took no time did not run"),
            ({"ours": {"ms_of": {"fib": 4.0}}}, 1, "targets: MISSED", "fib at 1.6x Lua"),
        ]
        for engines, status, last, why in rows:
            with self.subTest(why=why):
                code, out = self.run_case(**engines)
                self.assertEqual((code, out.strip().splitlines()[-1]), (status, last), out)

    def test_a_missed_target_names_the_program_and_the_peer(self):
        code, out = self.run_case(ours={"ms_of": {"textscan": 4.5}})
        self.assertEqual(code, 1, out)
        self.assertRegex(out, r"textscan +over duk: 1\.80 \(target at most 0\.75\): MISSED")
        self.assertRegex(out, r"textscan +over lua: 1\.80 \(target at most 2\): met")
        self.assertRegex(out, r"fib +over mujs: 0\.40 \(target at most 0\.5\): met")


class OneProgramScriptsTest(unittest.TestCase):
    """The scripts that read the JSON report of one benchmark program, each with a sound report,
    one with a figure missing or not a number, and one with a failed benchmark."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.work.cleanup()

    def check(self, script, bench, good, broken, target_line):
        engines = FakeEngines(os.path.join(self.work.name, script), [bench])
        env = {"QOR_BENCH_DIR": os.path.join(self.work.name, script, "files")}
        code, out = engines.run(script, {"runs": good}, env)
        self.assertEqual(code, 0, out)
        self.assertRegex(out, target_line + r".*: met")
        self.assertNotIn("MISSED", out)
        for case in broken:
            why, runs, missed = case if len(case) == 3 else case + (target_line,)
            with self.subTest(script=script, why=why):
                code, out = engines.run(script, {"runs": runs}, env)
                self.assertEqual(code, 1, out)
                self.assertRegex(out, missed + r".*: MISSED")

    def test_saved_games(self):
        def walk(floor, host):
            runs = {}
            for name, ms in (("BM_BareHostWalk", floor), ("BM_CatalogueFromHostFolder", host),
                             ("BM_CatalogueFromDiskImage", 30.0), ("BM_PlainMetaReads", 5.0)):
                runs[name] = [{"aggregate_name": a, "real_time": ms, "time_unit": "ms"} for a in ("min", "median")]
            return runs
        no_floor = walk(10.0, 12.0)
        del no_floor["BM_BareHostWalk"]
        failed = walk(10.0, 12.0)
        failed["BM_CatalogueFromHostFolder"] = [{"error_occurred": True, "error_message": "no catalogue"}]
        self.check("saved_games.sh", "bench_saved_games", walk(10.0, 12.0),
                   [("the floor missing", no_floor), ("NaN for the catalogue", walk(10.0, NAN)),
                    ("a floor of no time", walk(0.0, 12.0)), ("a failed build", failed),
                    ("above 2x the floor", walk(10.0, 25.0))],
                   "the catalogue from host folders, over the floor")

    def test_hdd_browser_copy(self):
        def copies(import_rate, held=1.1):
            large = lambda rate: [{"bytes_per_second": rate}]
            small = lambda rate: [{"items_per_second": rate}]
            runs = {"BM_ImportLargeFile": [{"bytes_per_second": import_rate, "held_MiB": held}],
                    "BM_ExportLargeFile": large(2e9), "BM_PlainCopyLargeFile": large(2e9),
                    "BM_ImportSmallFiles": small(1e4), "BM_PlainPackSmallFiles": small(2e4),
                    "BM_ExportSmallFiles": small(1e4), "BM_PlainUnpackSmallFiles": small(2e4)}
            return {name + "/iterations:1/real_time": r for name, r in runs.items()}
        failed = copies(1.8e9)
        failed["BM_ImportLargeFile/iterations:1/real_time"] = [{"error_occurred": True, "error_message": "import failed"}]
        self.check("hdd_browser_copy.sh", "bench_hdd_browser_copy", copies(1.8e9),
                   [("NaN for the import", copies(NAN)), ("a failed import", failed),
                    ("no memory figure", copies(1.8e9, None), "memory the large import held"),
                    ("the whole file held", copies(1.8e9, 256.0), "memory the large import held"),
                    ("below half the floor", copies(0.9e9))],
                   "the large file's import, over the floor")

    def test_scene_rebuild(self):
        def reload(rebuild, compile_ms=1.0):
            return {"BM_RebuildAgainstCompile/5000": [{"rebuild_ms": rebuild, "compile_ms": compile_ms, "scene_ms": 2.0}]}
        self.check("scene_rebuild.sh", "bench_scene_rebuild", reload(2.5),
                   [("the compile missing", reload(2.5, None)), ("NaN for the reload", reload(NAN)),
                    ("a failed reload", {"BM_RebuildAgainstCompile/5000": [
                        {"error_occurred": True, "error_message": "the reload failed: Unknown class"}]}),
                    ("no report", {}), ("above 3x", reload(3.7))],
                   "the reload over the compile alone")

    def test_xip_extract(self):
        def passes(ours, floor=1000e6):
            return {"BM_ExtractArchive/iterations:1": [{"bytes_per_second": ours}],
                    "BM_PlainReadAndWrite/iterations:1": [{"bytes_per_second": floor}]}
        self.check("xip_extract.sh", "bench_xip_extract", passes(800e6),
                   [("NaN", passes(NAN)), ("a floor of nothing", passes(800e6, 0.0)),
                    ("below 0.7", passes(190e6))],
                   "the extraction, over the floor")

    def test_effects(self):
        def effects(fade_rate):
            runs = {"BM_Memcpy": [{"bytes_per_second": 40e9, "real_time": 8.0, "run_type": "iteration"}]}
            for flow in (1, 12, 17):
                runs["BM_FadeAndPalette/%d" % flow] = [{"bytes_per_second": fade_rate, "real_time": 30.0, "run_type": "iteration"}]
                runs["BM_FadeAndPalettePlain/%d" % flow] = [{"bytes_per_second": 5e9, "real_time": 60.0, "run_type": "iteration"}]
            runs["BM_FadeOnly"] = runs["BM_PaletteOnly"] = [{"real_time": 10.0, "run_type": "iteration"}]
            for crt in (0, 1):
                runs["BM_Frame/crt:%d/min_time:3.000/real_time" % crt] = [{"real_time": 5.0, "run_type": "iteration"}]
            return runs
        self.check("effects.sh", "bench_effects", effects(12e9),
                   [("NaN for the fade", effects(NAN)), ("below 0.25 of memcpy", effects(8e9))],
                   "fade \\+ palette conversion")

    def test_chooser_frame(self):
        def frames(chooser, dashboard=20.0):
            runs = {}
            for side, ms in (("ChooserFrame", chooser), ("DashboardFrame", dashboard), ("ChooserFrameCircles", 60.0)):
                runs["BM_%s/min_time:3.000/process_time" % side] = [{"cpu_time": ms, "real_time": ms, "run_type": "iteration"}]
            return runs
        failed = frames(5.0)
        failed["BM_DashboardFrame/min_time:3.000/process_time"] = [
            {"error_occurred": True, "error_message": "1 assertion line(s), the first: [ASSERT] x"}]
        no_dashboard = frames(5.0)
        del no_dashboard["BM_DashboardFrame/min_time:3.000/process_time"]
        self.check("chooser_frame.sh", "bench_chooser_frame", frames(5.0),
                   [("NaN for the chooser", frames(NAN)), ("the dashboard missing", no_dashboard),
                    ("a dashboard of no time", frames(5.0, 0.0)), ("a failed dashboard", failed),
                    ("above the dashboard", frames(25.0))],
                   "the chooser's frame over the dashboard's")


if __name__ == "__main__":
    unittest.main()
