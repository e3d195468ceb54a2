#!/usr/bin/env python3
"""Writes the encrypted-model fixtures with an implementation independent of the
player's (Python's cryptography module). Run once; the outputs are kept."""
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

BLOCK_A = bytes.fromhex("4d70c610feb6033040cba0c1f39d752078bd937b2b5425e667e2b292716d2c00")
BLOCK_B = bytes.fromhex("e9d689f42b07b7ca4dffbc855d4316de96a54abcfc2a36d008af76a0b6afe8a9")
KEY = bytes(a ^ b for a, b in zip(BLOCK_A, BLOCK_B))

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "fixtures", "motion")
cases = {
    "tiny_model": (bytes.fromhex("00112233445566778899aabb"),
                   b"stand-in model bytes for the decryption test"),
    "one_byte": (bytes.fromhex("0f0e0d0c0b0a090807060504"), b"K"),
}
for name, (nonce, plain) in cases.items():
    sealed = AESGCM(KEY).encrypt(nonce, plain, None)  # ciphertext | 16-byte tag
    with open(os.path.join(out, name + ".dat"), "wb") as f:
        f.write(nonce + sealed)
    with open(os.path.join(out, name + ".plain"), "wb") as f:
        f.write(plain)
