#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (tests/fuzz/corpus/<target>/) from the local API
server's real answers and archives. Run it again after the server's data or answers change:

    python3 tests/fuzz/make-corpus.py build/dev-api/pellory-dev-api

Only the corpus folders are replaced; tests/fuzz/crashes/ is never touched."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
MAX_ARCHIVE = 64 * 1024  # the archive target's -max_len

# The first byte of an error_body input picks its status from this list, and that of a
# token_renewal input its kind (bit 0: sign-in) and status (the rest); as in FuzzTargets.cpp.
ERROR_STATUSES = [400, 401, 403, 404, 409, 422, 429, 500, 502, 503]
TOKEN_STATUSES = [200, 201, 204, 400, 401, 403, 429, 500, 0]


def start_server(program, work):
    proc = subprocess.Popen([program, "--port", "0", "--work", work],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    if "listening on" not in line:
        proc.kill()
        sys.exit("the local API server did not start: " + line)
    return proc, line.split("listening on ")[1].strip()


def request(base, method, path, body=None, token=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(base + path, data=data, method=method)
    req.add_header("Content-Type", "application/json")
    if token:
        req.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(req, timeout=30) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def write_hostile_products():
    def product(pid, cents, name, path):
        return {"id": pid, "name": name, "version": "1", "price": {"currency": "EUR", "cents": cents},
                "platforms": ["linux"], "install": [{"platform": "linux", "path": path, "to": "vst3"}]}
    return json.dumps({"products": [
        product("digits", "4900", "Digits", "Plugins/D.vst3"),
        product("decimal", "49.00", "Decimal", "Plugins/E.vst3"),
        product("words", "49 euros", "Words", "Plugins/F.vst3"),
        product("bell\u0007", 100, "Name\r\n2026-01-01 job x: Termin\u00e9", "Plugins/a\r\nb\u202egpj.vst3"),
        product("isolate\u2066", -1, "\u0000\u200f\u061c", "Plugins/\u0000.vst3"),
    ]})


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)

    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(sys.argv[1]))) as work:
        proc, base = start_server(sys.argv[1], work)
        try:
            make(base)
        finally:
            proc.terminate()
            proc.wait()


def make(base):
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)

    status, body = request(base, "POST", "/v1/auth/login",
                           {"email": "demo@quorvane.test", "password": "pellory-demo-2026"})
    assert status == 200, status
    tokens = json.loads(body)
    access = tokens["access_token"]
    write("token_renewal", "login-ok", bytes([(TOKEN_STATUSES.index(200) << 1) | 1]) + body)

    status, body = request(base, "POST", "/v1/auth/refresh", {"refresh_token": tokens["refresh_token"]})
    write("token_renewal", "refresh-ok", bytes([TOKEN_STATUSES.index(200) << 1]) + body)
    access = json.loads(body)["access_token"]
    status, body = request(base, "POST", "/v1/auth/refresh", {"refresh_token": tokens["refresh_token"]})
    write("token_renewal", "refresh-used-token", bytes([TOKEN_STATUSES.index(status) << 1]) + body)
    status, body = request(base, "POST", "/v1/auth/login", {"email": "demo@quorvane.test", "password": "wrong-password"})
    write("token_renewal", "login-refused", bytes([(TOKEN_STATUSES.index(status) << 1) | 1]) + body)

    # Refusals, each with the status it came with.
    refusals = {
        "bad-credentials": ("POST", "/v1/auth/login", {"email": "demo@quorvane.test", "password": "wrong-password"}, None),
        "invalid-request": ("POST", "/v1/auth/register", {"email": "not-an-address", "password": "short"}, None),
        "unauthorized": ("GET", "/v1/products?lang=fr", None, "no-such-token"),
        "not-found": ("GET", "/v1/nothing", None, access),
        "unknown-product": ("GET", "/v1/download/no-such-product/linux", None, access),
    }
    for name, (method, path, payload, token) in refusals.items():
        status, body = request(base, method, path, payload, token)
        if status in ERROR_STATUSES:
            write("error_body", name, bytes([ERROR_STATUSES.index(status)]) + body)
    request(base, "POST", "/dev/fault", {"path": "/v1/news", "count": 1, "status": 429, "code": "rate_limited"})
    status, body = request(base, "GET", "/v1/news", None, access)
    write("error_body", "rate-limited", bytes([ERROR_STATUSES.index(status)]) + body)

    catalogue = None
    for lang in ["fr", "en", "de", "es"]:
        status, body = request(base, "GET", "/v1/products?lang=" + lang, None, access)
        assert status == 200, status
        catalogue = json.loads(body)
        write("catalogue", "products-" + lang, body)
        write("catalogue_cache", "catalog.cache-" + lang, json.dumps(catalogue, ensure_ascii=False))
        if lang == "fr":
            write("bounded_json", "products-fr", body)
    # Each product alone, as a small answer.
    for product in catalogue["products"]:
        write("catalogue", "one-" + product["id"], json.dumps({"products": [product]}))

    # Hostile fields: a zero character in every field (the server's own fault), prices as
    # strings, control characters and bidirectional overrides in ids, names and paths.
    request(base, "POST", "/dev/fault", {"path": "/v1/products", "count": 1, "nul_in_field": True})
    status, body = request(base, "GET", "/v1/products?lang=fr", None, access)
    assert status == 200, status
    write("catalogue", "nul-in-fields", body)
    write("bounded_json", "nul-in-fields", body)
    write("catalogue", "price-strings", write_hostile_products())
    write("bounded_json", "control-escapes", write_hostile_products())

    status, body = request(base, "GET", "/v1/news", None, access)
    news = json.loads(body)
    write("news", "news", body)
    write("bounded_json", "news", body)
    for item in news["news"][:3]:
        write("news", "one-" + str(item.get("id", "item")), json.dumps({"news": [item]}))
        write("news_seen", "seen-" + str(item.get("id", "item")), str(item["created_at"]))
    write("news_seen", "empty", b"")

    versions = []
    registry = {}
    for product in catalogue["products"]:
        status, body = request(base, "GET", "/v1/download/%s/linux" % product["id"], None, access)
        if status != 200:
            continue
        write("download", product["id"], body)
        descriptor = json.loads(body)
        if descriptor.get("size", MAX_ARCHIVE + 1) <= MAX_ARCHIVE:
            with urllib.request.urlopen(descriptor["url"], timeout=30) as answer:
                write("archive", product["id"] + ".zip", answer.read())
        versions.append(product.get("version", ""))
        paths = ["/home/demo/.vst3/" + entry["path"].split("/")[-1]
                 for entry in product.get("install", []) if entry.get("platform", "linux") == "linux"]
        registry[product["id"]] = {"version": product.get("version", ""), "paths": paths}
    write("bounded_json", "download", body)
    make_archives(base)

    for i in range(0, len(versions) - 2):
        write("version", "catalogue-%d" % i, "\n".join(versions[i:i + 3]))
    write("version", "equal", "1.4.2\n1.4.2\n1.4.2")

    # installed.json as the hub writes it (juce::JSON, two-space indentation).
    write("installed_json", "installed", json.dumps(registry, indent=2))
    first = next(iter(registry))
    write("installed_json", "one-product", json.dumps({first: registry[first]}, indent=2))
    write("installed_json", "empty-object", "{}")
    write("installed_json", "control-chars", json.dumps(
        {"bell\u0007": {"version": "1\u0000", "paths": ["/home/demo/.vst3/a\r\nb\u202e.vst3"]}}, indent=2))

    for name, lines in {
        "qvz-lang-en": ["en", "!", "!", "fr_FR.UTF-8"],
        "german-desktop": ["!", "!", "!", "de_DE.UTF-8"],
        "lc-all-wins": ["!", "es_ES.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8"],
        "posix": ["!", "!", "C", "POSIX"],
        "empty-choice": ["", "!", "!", "de_AT@euro"],
    }.items():
        write("language", name, "\n".join(lines))


# Archives the server writes byte by byte (POST /dev/archive), each small enough for -max_len.
HAND_MADE_ARCHIVES = {
    "zip64-fields.zip": {"files": 20, "end": "zip64", "folders": True},
    "zip64-zeros.zip": {"zero_mib": 8, "zero_files": 2, "end": "zip64"},
    "folder-entries.zip": {"files": 3, "folders": True},
    "many-entries.zip": {"files": 400},
    "deflated-zeros.zip": {"zero_mib": 1, "folders": True},
}


def make_archives(base):
    for name, shape in HAND_MADE_ARCHIVES.items():
        status, body = request(base, "POST", "/dev/archive", dict(shape, name=name))
        assert status == 200, (name, status)
        with urllib.request.urlopen(json.loads(body)["url"], timeout=30) as answer:
            data = answer.read()
        assert len(data) <= MAX_ARCHIVE, (name, len(data))
        write("archive", name, data)


if __name__ == "__main__":
    main()
