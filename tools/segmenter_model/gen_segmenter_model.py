#!/usr/bin/env python3
"""Writes the compiled-in word segmenter model, a small synthetic model with fixed behaviour.

No trained model exists, so this generator makes one whose network answers by rule: a word starts
at character i unless the pair (c[i-1], c[i]) is a "lexicon pair", two neighbouring characters of
one word of lexicon.txt. The arrays have the shapes the segmenter's parameter source expects:

  character list   6000 entries: printable ASCII, CJK punctuation, kana, Thai, the lexicon's
                   characters, then CJK ideographs from U+4E00 up
  pair list        15000 entries: the lexicon pairs, then filler pairs found in no lexicon word
  embeddings 0     15002 x 16 UINT8 codes (pairs): a lexicon pair's row holds 129 in dimension 0
  embeddings 1     6003 x 32 UINT8 codes (characters): all 128 (zero)
  scales           0x3F80 (1.0) for every row
  hidden 0, 1      288 x 256 and 256 x 256 floats: unit 0 carries input 16 (dimension 0 of the
                   offset(-1) pair feature) through both layers
  softmax          256 x 2 floats: class 0 reads unit 0 with weight 1; bias (0, 0.5)
  task spec        the serialised TaskSpec, 488 bytes

Usage:
  gen_segmenter_model.py --out DIR        write the files into DIR
  gen_segmenter_model.py --check ROOT     compare with the committed files under ROOT
"""

import argparse
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL_DIR = os.path.join("nlp", "lumo", "components", "segmentation", "mobile", "model")

NUM_CHARS = 6000
NUM_PAIRS = 15000
PAIR_DIM = 16
CHAR_DIM = 32
HIDDEN = 256
INPUTS = 4 * PAIR_DIM + 7 * CHAR_DIM
# The input slot read by the rule: dimension 0 of the second pair feature, offset(-1).
RULE_INPUT = PAIR_DIM
SCALE_ONE = 0x3F80

TASK_PARAMETERS = [
    ("bin_segmenter_embedding_dims", "16;32"),
    ("bin_segmenter_embedding_names", "bigrams;chars"),
    ("bin_segmenter_features",
     "offset(-2).char-bigram offset(-1).char-bigram char-bigram offset(1).char-bigram; "
     "offset(-3).char offset(-2).char offset(-1).char offset.char offset(1).char "
     "offset(2).char offset(3).char"),
    ("bin_segmenter_features_predicate_maps", "none;none"),
    ("language", "zh"),
    ("lumo_feature_extraction_version", "2"),
    ("space_as_unk", "false"),
    ("use_embedding_network", "true"),
    ("document_analyzer", "lumo"),
]
TASK_SPEC_SIZE = 488


def read_lexicon():
    words = []
    with open(os.path.join(HERE, "lexicon.txt"), encoding="utf-8") as f:
        for line in f:
            word = line.strip()
            if word and not word.startswith("#"):
                words.append(word)
    return words


def add_unique(items, seen, item):
    if item not in seen:
        seen.add(item)
        items.append(item)


def character_list(words):
    chars, seen = [], set()
    ranges = [(0x20, 0x7E), (0x3000, 0x303F), (0x3041, 0x3096), (0x3099, 0x30FF),
              (0x0E01, 0x0E3A), (0x0E3F, 0x0E5B)]
    for first, last in ranges:
        for cp in range(first, last + 1):
            add_unique(chars, seen, chr(cp))
    for word in words:
        for c in word:
            add_unique(chars, seen, c)
    cp = 0x4E00
    while len(chars) < NUM_CHARS:
        add_unique(chars, seen, chr(cp))
        cp += 1
    assert len(chars) == NUM_CHARS
    return chars


def lexicon_pairs(words):
    pairs, seen = [], set()
    for word in words:
        for a, b in zip(word, word[1:]):
            add_unique(pairs, seen, a + b)
    return pairs


def pair_list(lexicon):
    pairs, seen = list(lexicon), set(lexicon)
    k = 0
    while len(pairs) < NUM_PAIRS:
        # Ideograph pairs from two disjoint blocks of 200, in a fixed order.
        add_unique(pairs, seen, chr(0x4E00 + k // 200) + chr(0x4F00 + k % 200))
        k += 1
    return pairs


def token_list(entries):
    data = b"".join(e.encode("utf-8") + b"\0" for e in entries)
    return data + b"\0"


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def length_delimited(field, payload):
    return varint(field << 3 | 2) + varint(len(payload)) + payload


def task_spec():
    out = bytearray()
    for name, value in TASK_PARAMETERS:
        out += varint(3 << 3 | 3)  # start of group Parameter = 3
        out += length_delimited(4, name.encode("utf-8"))
        out += length_delimited(5, value.encode("utf-8"))
        out += varint(3 << 3 | 4)  # end of group
    assert len(out) == TASK_SPEC_SIZE, len(out)
    return bytes(out)


def floats(values):
    return struct.pack("<%df" % len(values), *values)


def matrix(rows, cols, entries):
    values = [0.0] * (rows * cols)
    for (r, c), v in entries.items():
        values[r * cols + c] = v
    return floats(values)


def model_files():
    words = read_lexicon()
    chars = character_list(words)
    lexicon = lexicon_pairs(words)
    pairs = pair_list(lexicon)
    pair_rows = NUM_PAIRS + 2
    char_rows = NUM_CHARS + 3

    pair_codes = bytearray([128] * (pair_rows * PAIR_DIM))
    for row in range(len(lexicon)):
        pair_codes[row * PAIR_DIM] = 129
    return {
        "chars.tokens": token_list(chars),
        "bigrams.tokens": token_list(pairs),
        "embeddings_weights0.bin": bytes(pair_codes),
        "embeddings_quant_scales0.bin": struct.pack("<%dH" % pair_rows, *[SCALE_ONE] * pair_rows),
        "embeddings_weights1.bin": bytes([128] * (char_rows * CHAR_DIM)),
        "embeddings_quant_scales1.bin": struct.pack("<%dH" % char_rows, *[SCALE_ONE] * char_rows),
        "hidden_weights0.bin": matrix(INPUTS, HIDDEN, {(RULE_INPUT, 0): 1.0}),
        "hidden_weights1.bin": matrix(HIDDEN, HIDDEN, {(0, 0): 1.0}),
        "hidden_bias_weights0.bin": floats([0.0] * HIDDEN),
        "hidden_bias_weights1.bin": floats([0.0] * HIDDEN),
        "softmax_weights0.bin": matrix(HIDDEN, 2, {(0, 0): 1.0}),
        "softmax_bias_weights0.bin": floats([0.0, 0.5]),
        "task_spec.pb": task_spec(),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--out", help="directory to write the model files into")
    group.add_argument("--check", help="repository root whose committed files are compared")
    args = parser.parse_args()
    files = model_files()
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(args.out, name), "wb") as f:
                f.write(data)
        return 0
    model_dir = os.path.join(args.check, MODEL_DIR)
    stale = []
    for name, data in sorted(files.items()):
        path = os.path.join(model_dir, name)
        try:
            with open(path, "rb") as f:
                if f.read() != data:
                    stale.append(name)
        except OSError:
            stale.append(name)
    extra = sorted(set(os.listdir(model_dir)) - set(files)) if os.path.isdir(model_dir) else []
    if stale or extra:
        print("segmenter model out of date (run %s --out %s): %s" %
              (sys.argv[0], MODEL_DIR, " ".join(stale + extra)))
        return 1
    print("segmenter model up to date")
    return 0


if __name__ == "__main__":
    sys.exit(main())
