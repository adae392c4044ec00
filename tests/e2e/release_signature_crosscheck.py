"""Release signatures checked across implementations: a signature made with Python's
`cryptography` verifies in floaterctl (Windows CNG under Wine), and one that floaterctl makes
verifies in Python.

Arguments: the wine runner of the build, floaterctl.exe.
"""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat


def message(name, version, data):
    # ASCII letters only are folded, as the client does.
    folded = bytes(c + 32 if 65 <= c <= 90 else c for c in name.encode())
    version = version.encode()
    return (b"floater release signature 1\n" + struct.pack(">I", len(folded)) + folded +
            struct.pack(">I", len(version)) + version + struct.pack(">Q", len(data)) + data)


def windows(path):
    return "Z:" + path.replace("/", "\\")


def main():
    wine_run, floaterctl = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="release_sig_")
    failures = []

    def ctl(*args):
        run = subprocess.run([wine_run, floaterctl, *args], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=120)
        return run.returncode, run.stdout.replace("\r", ""), run.stderr.replace("\r", "")

    try:
        program = os.path.join(work, "Release.exe")
        data = b"MZ" + os.urandom(50000)
        with open(program, "wb") as f:
            f.write(data)

        # Python signs; the client's check accepts it, and refuses it for another version.
        key = ec.generate_private_key(ec.SECP256R1())
        public = base64.b64encode(key.public_key().public_bytes(
            Encoding.X962, PublicFormat.UncompressedPoint)).decode()
        r, s = utils.decode_dss_signature(
            key.sign(message("Release.exe", "4.10.3.0", data), ec.ECDSA(hashes.SHA256())))
        raw = r.to_bytes(32, "big") + s.to_bytes(32, "big")
        with open(program + ".sig", "w", newline="\n") as f:
            f.write("floater release signature 1\nfile: release.EXE\nversion: 4.10.3.0\n"
                    "signature: " + base64.b64encode(raw).decode() + "\n")
        code, out, err = ctl("update", "verify", windows(program), "--public-key", public,
                             "--version", "4.10.3.0")
        if code != 0 or out != "verified\n":
            failures.append("Python's signature did not verify in CNG: %d %s %s" % (code, out, err))
        code, out, err = ctl("update", "verify", windows(program), "--public-key", public,
                             "--version", "4.10.4.0")
        if code != 2:
            failures.append("Python's signature verified for another version: %d %s" % (code, out))

        # floaterctl makes the key and signs; Python verifies with the printed public key.
        keys = os.path.join(work, "keys")
        os.mkdir(keys)
        code, out, err = ctl("update", "keygen", windows(keys), "--program-folder", "C:\\Floater")
        if code != 0:
            raise SystemExit("keygen failed: " + err)
        printed = out.strip()
        code, out, err = ctl("update", "sign", windows(program), "--key",
                             windows(os.path.join(keys, "update_private_key.txt")),
                             "--version", "4.10.3.0")
        if code != 0:
            raise SystemExit("sign failed: " + err)
        with open(program + ".sig", encoding="ascii", newline="") as f:
            lines = f.read().split("\r\n")
        fields = dict(line.split(": ", 1) for line in lines[1:4])
        if lines[0] != "floater release signature 1" or fields["file"] != "Release.exe":
            failures.append("unexpected signature file: %r" % lines)
        raw = base64.b64decode(fields["signature"])
        point = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), base64.b64decode(printed))
        der = utils.encode_dss_signature(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big"))
        try:
            point.verify(der, message(fields["file"], fields["version"], data), ec.ECDSA(hashes.SHA256()))
        except InvalidSignature:
            failures.append("floaterctl's signature did not verify in Python")
        try:
            point.verify(der, message("Release.exe", "4.10.3.0", data + b"x"), ec.ECDSA(hashes.SHA256()))
            failures.append("floaterctl's signature verified over other bytes")
        except InvalidSignature:
            pass
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
