#!/usr/bin/env python3
"""Writes a data folder for the local API server with a generated catalogue of N products, and
optionally an installed.json in which every other product is installed.

    make-catalogue.py N DATA_DIR [--installed-registry FILE] [--big-archives]

--big-archives adds two products for the install benchmark: "bench-one-file" (one 512 MiB
file) and "bench-many-files" (2,000 files, 200 MiB in all)."""
import json, os, shutil, sys

def product(i):
    kinds = [("plugin", "vst3", "Plugins/Gen%05d.vst3"), ("app", "app", "Apps/Gen %05d"),
             ("reaktor", "reaktor", "Ensembles/Gen %05d.ens")]
    category, to, path = kinds[i % 3]
    pid = "gen-%05d" % i
    return {
        "id": pid,
        "name": "Generated %05d" % i,
        "tagline": "A generated product for measuring the hub with a large catalogue",
        "description": "Product number %d of a generated catalogue. " % i * 3,
        "version": "1.%d.0" % (i % 7),
        "buy_url": "https://www.quorvane.com/shop/" + pid,
        "image": "",
        "category": category,
        "price": {"currency": "EUR", "cents": (i % 5) * 1900},
        "platforms": ["win", "linux"],
        "install": [{"platform": "linux", "path": path % i, "to": to},
                    {"platform": "win", "path": path % i, "to": to}],
        "archive_payload_kb": 4,
    }

def main():
    args = sys.argv[1:]
    count, folder = int(args[0]), args[1]
    registry = args[args.index("--installed-registry") + 1] if "--installed-registry" in args else None
    products = [product(i) for i in range(1, count + 1)]
    if "--big-archives" in args:
        products.append({"id": "bench-one-file", "name": "One big file", "version": "1.0.0",
                         "category": "app", "platforms": ["linux", "win"], "price": {"currency": "EUR", "cents": 0},
                         "install": [{"path": "Apps/Big", "to": "app"}], "archive_payload_kb": 512 * 1024})
        products.append({"id": "bench-many-files", "name": "Many files", "version": "1.0.0",
                         "category": "app", "platforms": ["linux", "win"], "price": {"currency": "EUR", "cents": 0},
                         "install": [{"path": "Apps/Many", "to": "app"}], "archive_payload_kb": 200 * 1024,
                         "archive_file_count": 2000})
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "catalogue.json"), "w") as f:
        json.dump({"products": products}, f)
    here = os.path.dirname(os.path.abspath(__file__))
    shutil.copy(os.path.join(here, "..", "dev-api", "data", "news.json"), os.path.join(folder, "news.json"))
    if registry:
        os.makedirs(os.path.dirname(registry), exist_ok=True)
        installed = {p["id"]: {"version": p["version"] if i % 4 else "1.0.0-old", "paths": []}
                     for i, p in enumerate(products[:count]) if i % 2 == 0}
        with open(registry, "w") as f:
            json.dump(installed, f)

main()
