#!/usr/bin/env python3
"""Prints the table of each hot path beside its anchor from one run of scripts/bench.

Reads the benchmark programs' JSON output and the start-up script's figures from RESULTS-DIR;
every figure is the median of the repetitions of that run, with their range. A ratio is the
program's median over its anchor's median on this machine in this run, not a promise.
    scripts/bench_table.py RESULTS-DIR
"""

import json
import os
import re
import statistics
import sys

# path, program (source, measurement), anchor text, anchor (source, measurement), aim
# An aim "<= x" holds the time ratio to x; ">= x" holds the anchor's time over the program's
# (a rate) to x.
ROWS = [
    ("core download to a verified JAR (106.7 MB)", ("core_download_bench", "BM_ProgramDownloadAndVerify"),
     "`curl -o /dev/null`", ("core_download_bench", "BM_CurlTransferOnly"), "<= 1.3"),
    ("", ("core_download_bench", "BM_ProgramDownloadAndVerify"),
     "`curl -o f && sha256sum f && unzip -tq f`", ("core_download_bench", "BM_CurlSha256sumUnzip"), ""),
    ("start to the page's first command", ("shell_startup", "start_ms_program"),
     "minimal WebKitGTK page", ("shell_startup", "start_ms_baseline"), "<= 1.1"),
    ("memory once idle (PSS with the web processes)", ("shell_startup", "pss_kb_program"),
     "minimal WebKitGTK page", ("shell_startup", "pss_kb_baseline"), "<= 1.25"),
    ("console capture, 200,000 lines (rate)", ("console_bench", "BM_FloodCaptured"),
     "fake server into /dev/null", ("console_bench", "BM_FloodFree"), ">= 0.8"),
    ("50 MB JAR from the creation form (upload, then creation)", ("form_jar_upload", "form_ms"),
     "the same creation with the file by path", ("form_jar_upload", "path_ms"), "<= 2"),
    ("JAR inspection, 60 MB / 20,000 entries", ("jar_bench", "BM_InspectJarFile"),
     "`unzip -tq`", ("jar_bench", "BM_UnzipTq"), "<= 0.5"),
    ("world backup, 20,001 small files + 4 × 32 MB", ("backup_bench", "BM_WorldBackup"),
     "`cp -a && sync -f`", ("backup_bench", "BM_CpA"), "<= 1.0"),
    ("world restore (one copy, exchanged in)", ("backup_bench", "BM_WorldRestore"),
     "two `cp -a && sync -f`", ("backup_bench", "BM_TwoCpA"), "<= 0.6"),
    ("world import", ("backup_bench", "BM_WorldImport"), "`cp -a && sync -f`", ("backup_bench", "BM_CpA"),
     "<= 1.1"),
    ("log diagnosis, 100 MB latest.log", ("log_diagnosis_bench", "BM_DiagnoseLatestLog"),
     "`grep -E -i -c` with the patterns", ("log_diagnosis_bench", "BM_GrepSevenPatterns"), "<= 2"),
    ("market install, 20 files with dependencies, 40 ms a reply", ("market_install_bench", "BM_ProgramInstallWithDependencies"),
     "`curl --parallel --parallel-max 8` of the files + `sha512sum`", ("market_install_bench", "BM_CurlFilesParallelSha512sum"),
     "<= 1.5"),
    ("market install, one 100 MB project", ("market_install_bench", "BM_ProgramMarketInstall"),
     "`curl -o f && sha512sum f && unzip -tq f`", ("market_install_bench", "BM_CurlSha512sumUnzip"), ""),
    ("modpack override extraction, 9,999 files", ("modpack_overrides_bench", "BM_ExtractModpackOverrides"),
     "`unzip -qo`", ("modpack_overrides_bench", "BM_UnzipQo"), "<= 1.2"),
    ("modpack pack download and SHA-512, 200 MB", ("modpack_download_bench", "BM_ProgramPack"),
     "`curl -o f && sha512sum f`", ("modpack_download_bench", "BM_CurlSha512sumPack"), "<= 1.2"),
    ("modpack index files, 300 × 200 KB, 40 ms a reply", ("modpack_download_bench", "BM_ProgramIndexFiles"),
     "`curl --parallel --parallel-max 8` + `sha1sum` + `sha512sum`",
     ("modpack_download_bench", "BM_CurlParallelSha1sumSha512sumFiles"), "<= 1.2"),
    ("tail of a 100 MB latest.log", ("backup_bench", "BM_LatestLogTail"),
     "`iconv -f UTF-8 -t UTF-8`", ("backup_bench", "BM_IconvCheck"), ""),
    ("core rollback, 2 × 100 MB", ("core_rollback_bench", "BM_RollbackCore"),
     "two `cp -p`", ("core_rollback_bench", "BM_CpTwice"), ""),
    ("update download and check, 100 MB", ("update_download_bench", "BM_UpdaterDownloadAndVerify"),
     "`curl -o f && minisign -V`", ("update_download_bench", "BM_CurlMinisign"), ""),
    ("answer while a 600 MB backup runs (`list_servers`, headless driver)", ("answer_bench", "BM_AnswerDuringBackup"),
     "the same answer idle", ("answer_bench", "BM_AnswerIdle"), "<= 100 ms"),
    ("schedule store load, 100 schedules + 5,000 runs (2.5 MB)", ("scheduler_bench", "BM_LoadScheduleStore"),
     "nlohmann `parse`", ("scheduler_bench", "BM_NlohmannParse"), ""),
    ("schedule store save, the same store", ("scheduler_bench", "BM_SaveScheduleStore"),
     "one synced write and rename", ("scheduler_bench", "BM_SyncedWriteRename"), ""),
    ("registry JSON write, 5,000 records", ("json_bench", "BM_OurWrite"),
     "nlohmann `dump(2)`", ("json_bench", "BM_NlohmannDump"), ""),
    ("registry JSON read, 5,000 records", ("json_bench", "BM_OurRead"),
     "nlohmann `parse`", ("json_bench", "BM_NlohmannParse"), ""),
    ("generic JSON writer (event payloads)", ("json_bench", "BM_OurWriteGeneric"),
     "nlohmann `dump(2)`", ("json_bench", "BM_NlohmannDump"), ""),
]

# Figures given as counters of one measurement: (path, source, measurement, program counter,
# anchor text, anchor counter, ratio counter, aim on the ratio, further counters shown).
COUNTER_ROWS = [
    ("scheduler's idle second (tick with nothing due and its tray), CPU", "scheduler_bench", "BM_IdleSecond",
     "cpu_ms", "one parse + one synced write of the store", "yard_cpu_ms", "cpu_ratio", "<= 0.05", "bytes_written"),
]

# Figures without an anchor: how they grow with the number of registered servers.
GROWTH = [
    ("`list_servers` command", "registry_bench", "BM_ListServers"),
    ("status change (registry saved, event sent)", "registry_bench", "BM_StatusChange"),
]

UNIT_TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
DECORATION = re.compile(r"/(min_time|iterations|repeats|real_time|manual_time|process_time)[^/]*")


COUNTERS = {}  # {source: {measurement: [the counters of each repetition]}}


def read_results(folder):
    """{source: {measurement: [values]}}; times in ms, script figures as written."""
    results = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name.endswith(".json"):
            try:
                with open(path, encoding="utf-8") as f:
                    data = json.load(f)
            except (OSError, ValueError):
                continue
            runs = results.setdefault(name[:-5], {})
            for b in data.get("benchmarks", []):
                if b.get("run_type") != "iteration" or b.get("error_occurred"):
                    continue
                key = DECORATION.sub("", b["run_name"])
                runs.setdefault(key, []).append(b["real_time"] * UNIT_TO_MS[b.get("time_unit", "ns")])
                COUNTERS.setdefault(name[:-5], {}).setdefault(key, []).append(b)
        elif name in ("shell_startup.txt", "form_jar_upload.txt"):
            runs = results.setdefault(name[:-4], {})
            with open(path, encoding="utf-8") as f:
                for line in f:
                    key, _, values = line.partition(":")
                    numbers = [float(v) for v in values.split() if re.fullmatch(r"[0-9.]+", v)]
                    if numbers:
                        runs[key.strip()] = numbers
    return results


def figure(values, unit):
    if not values:
        return "—"
    m = statistics.median(values)
    if unit == "kB":
        return f"{m / 1024:.0f} MB ({min(values) / 1024:.0f}–{max(values) / 1024:.0f}, n={len(values)})"
    return f"{m:.0f} ms ({min(values):.0f}–{max(values):.0f}, n={len(values)})" if m >= 10 else \
        f"{m:.2f} ms ({min(values):.2f}–{max(values):.2f}, n={len(values)})"


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    results = read_results(sys.argv[1])

    def values(ref):
        return results.get(ref[0], {}).get(ref[1], [])

    print(f"\n## Hot paths beside their anchors ({os.cpu_count()} cores; ratios on this machine in this one run)\n")
    for name in ("load-before.txt", "load-after.txt"):
        path = os.path.join(sys.argv[1], name)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                print(f"- {f.read().strip()}")
    print("\n| path | program: median (min–max) | anchor | anchor: median (min–max) | ratio | aim | |")
    print("|---|---|---|---|---|---|---|")
    for path, program, anchor_text, anchor, aim in ROWS:
        p, a = values(program), values(anchor)
        unit = "kB" if program[1].startswith(("pss_", "rss_")) else "ms"
        if not p or not a:
            print(f"| {path} | {figure(p, unit)} | {anchor_text} | {figure(a, unit)} | — | {aim} | not measured in this run |")
            continue
        ratio = statistics.median(p) / statistics.median(a)
        verdict = ""
        if aim and aim.endswith(" ms"):
            # An aim on the program's own time, with the anchor beside it for scale.
            verdict = "met" if statistics.median(p) <= float(aim.split()[1]) else "missed"
        elif aim:
            op, target = aim.split()
            if op == ">=":
                ratio = 1 / ratio
            met = ratio <= float(target) if op == "<=" else ratio >= float(target)
            verdict = "met" if met else "missed"
        print(f"| {path} | {figure(p, unit)} | {anchor_text} | {figure(a, unit)} | {ratio:.2f}× | {aim} | {verdict} |")

    for path, source, measurement, mine, anchor_text, theirs, ratio_key, aim, extra in COUNTER_ROWS:
        runs = COUNTERS.get(source, {}).get(measurement, [])
        if not runs:
            print(f"| {path} | — | {anchor_text} | — | — | {aim} | not measured in this run |")
            continue
        def counter(key):
            return [b.get(key, 0) for b in runs]
        p, a, r = counter(mine), counter(theirs), statistics.median(counter(ratio_key))
        shown = f"{figure(p, 'ms')}, {extra} {statistics.median(counter(extra)):.0f}"
        verdict = "met" if r <= float(aim.split()[1]) else "missed"
        print(f"| {path} | {shown} | {anchor_text} | {figure(a, 'ms')} | {r:.3f}× | {aim} | {verdict} |")

    stalls = results.get("form_jar_upload", {}).get("form_stall_ms", [])
    if stalls:
        print(f"\nLongest stall of the page's timers while the form's 50 MB JAR went over: {figure(stalls, 'ms')} "
              f"(aim: <= 100 ms); slowest bridge answer meanwhile: "
              f"{figure(results['form_jar_upload'].get('form_bridge_ms', []), 'ms')}.")

    print("\n| figure without anchor | 100 servers | 1,000 | 10,000 | growth 100→1,000 / 1,000→10,000 |")
    print("|---|---|---|---|---|")
    for label, source, measurement in GROWTH:
        cells, medians = [], []
        for n in (100, 1000, 10000):
            v = results.get(source, {}).get(f"{measurement}/{n}", [])
            cells.append(figure(v, "ms"))
            medians.append(statistics.median(v) if v else None)
        growth = "—"
        if all(medians):
            growth = f"{medians[1] / medians[0]:.1f}× / {medians[2] / medians[1]:.1f}× (linear: 10× / 10×)"
        print(f"| {label} | {' | '.join(cells)} | {growth} |")

    for name, title in (("frame-first-render.txt", "Servers screen, first render"),
                        ("console-flood.txt", "Live console on screen"),
                        ("download-progress.txt", "Core download's progress events on the core tool")):
        path = os.path.join(sys.argv[1], name)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                print(f"\n{title} (browser test, frame times and heap beside its anchor):\n")
                for line in f.read().strip().splitlines():
                    print(f"    {line}")
        else:
            print(f"\n{title}: not measured in this run")

    captured = COUNTERS.get("console_bench", {}).get("BM_FloodCaptured", [])
    if captured:
        worst = {k: max(b.get(k, 0) for b in captured) for k in ("events_lost", "log_lines_lost", "log_lines_out_of_order", "rss_growth_mib")}
        print(f"\nConsole capture, worst of {len(captured)} runs: {worst['log_lines_lost']:.0f} lines lost from the log, "
              f"{worst['log_lines_out_of_order']:.0f} out of order, {worst['events_lost']:.0f} events lost, "
              f"resident memory grew by at most {worst['rss_growth_mib']:.1f} MiB.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
