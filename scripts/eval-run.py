#!/usr/bin/env python3
"""Transcription quality evaluation: speaks each item of scripts/eval/manifest.json with espeak-ng,
has the local engine transcribe it and writes a report (schemaVersion "1") with the character error
rate, the share of expected terms recognised and the share of low-confidence segments per item.

    eval-run.py --output REPORT --asr-base URL --hotwords-mode manifest|on|off [--filter-id ID]

The engine's token, when it has one, comes from KERNO_LOCAL_TOKEN. Exits 1 when an item failed,
2 when nothing could be evaluated (no report is written then)."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST = os.path.join(HERE, "eval", "manifest.json")


def edit_distance(a, b):
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        current = [i]
        for j, cb in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ca != cb)))
        previous = current
    return previous[-1]


def normalise(text):
    """Lower-case letters and digits only: punctuation and spaces do not count as errors."""
    return "".join(c for c in text.lower() if c.isalnum())


def transcribe(asr_base, wav_path, hotwords):
    boundary = uuid.uuid4().hex
    parts = []
    with open(wav_path, "rb") as fh:
        audio = fh.read()
    parts.append(
        f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="item.wav"\r\n'
        f"Content-Type: audio/wav\r\n\r\n".encode() + audio + b"\r\n")
    if hotwords:
        parts.append(
            f'--{boundary}\r\nContent-Disposition: form-data; name="hotwords"; filename="hotwords.txt"\r\n'
            f"Content-Type: text/plain\r\n\r\n{' '.join(hotwords)}\r\n".encode())
    body = b"".join(parts) + f"--{boundary}--\r\n".encode()
    request = urllib.request.Request(asr_base.rstrip("/") + "/v1/transcribe", data=body, method="POST")
    request.add_header("Content-Type", f"multipart/form-data; boundary={boundary}")
    token = os.environ.get("KERNO_LOCAL_TOKEN", "").strip()
    if token:
        request.add_header("x-kerno-local-token", token)
    with urllib.request.urlopen(request, timeout=300) as response:
        return json.load(response)


def hotwords_for(item, mode):
    if mode == "off":
        return []
    if mode == "on":
        return list(item.get("hotwords") or []) + list(item.get("terms") or [])
    return list(item.get("hotwords") or [])


def evaluate(item, args, workdir):
    result = {"id": item["id"], "category": item.get("category")}
    if shutil.which("espeak-ng") is None:
        result["error"] = "espeak-ng not found"
        return result
    wav = os.path.join(workdir, item["id"] + ".wav")
    spoken = subprocess.run(["espeak-ng", "-w", wav, item["text"]], capture_output=True, text=True)
    if spoken.returncode != 0:
        result["error"] = "espeak-ng failed: " + spoken.stderr.strip()
        return result
    try:
        answer = transcribe(args.asr_base, wav, hotwords_for(item, args.hotwords_mode))
    except Exception as exc:  # the item fails, the batch goes on
        result["error"] = f"transcription failed: {exc}"
        return result
    segments = answer.get("segments") or []
    hypothesis = " ".join(s.get("text", "") for s in segments)
    reference = normalise(item["text"])
    result["cerChars"] = round(edit_distance(reference, normalise(hypothesis)) / max(1, len(reference)), 4)
    terms = item.get("terms") or []
    if terms:
        lowered = hypothesis.lower()
        result["termHitRate"] = round(sum(1 for t in terms if t.lower() in lowered) / len(terms), 4)
    if segments:
        result["lowConfidenceRatio"] = round(sum(1 for s in segments if s.get("low_confidence")) / len(segments), 4)
    result["engine"] = answer.get("engine")
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--asr-base", required=True)
    parser.add_argument("--hotwords-mode", choices=["manifest", "on", "off"], default="manifest")
    parser.add_argument("--filter-id")
    args = parser.parse_args()

    with open(MANIFEST, encoding="utf-8") as fh:
        manifest = json.load(fh)
    items = [i for i in manifest["items"] if args.filter_id is None or i["id"] == args.filter_id]
    if not items:
        print(f"no evaluation item matches {args.filter_id!r}", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="kerno-eval-") as workdir:
        results = []
        for item in items:
            result = evaluate(item, args, workdir)
            print(json.dumps(result, ensure_ascii=False), flush=True)
            results.append(result)
    report = {
        "schemaVersion": "1",
        "manifest": manifest["name"],
        "asrBase": args.asr_base,
        "hotwordsMode": args.hotwords_mode,
        "filterId": args.filter_id,
        "finishedAtMs": int(time.time() * 1000),
        "items": results,
    }
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as fh:
        json.dump(report, fh, ensure_ascii=False, indent=2)
    return 1 if any(r.get("error") for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
