#!/usr/bin/env python3
"""Writes the fuzz seeds of the annotation dictionary, blacklist, polyphone word dictionary and
double-level language model readers (i18n/input/engine/hmm/internal/storage/testdata/fuzz/).

The double-level seeds wrap the n-gram reader seeds of ngram_model_reader_fuzzer as inner
models. Run from the repository root: tools/small_models/write_small_model_seeds.py
"""
import os
import struct

STORAGE = "i18n/input/engine/hmm/internal/storage"
FUZZ = os.path.join(STORAGE, "testdata", "fuzz")


def pad8(data):
    return data + b"\0" * (-len(data) % 8)


def string_piece(data):
    return pad8(struct.pack("<I", len(data)) + data)


def length_prefixed(data):
    return struct.pack("<Q", len(data)) + pad8(data)


def varint(value):
    value &= (1 << 64) - 1
    out = b""
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out += bytes([byte | 0x80])
        else:
            return out + bytes([byte])


def field_varint(number, value):
    return varint(number << 3) + varint(value)


def field_bytes(number, data):
    return varint((number << 3) | 2) + varint(len(data)) + data


def write(target, name, data):
    directory = os.path.join(FUZZ, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def annotation_seeds():
    def record(key, value):
        return string_piece(key) + string_piece(value)

    good = record(b"a", b"b") + record(b"word", b"annotation") + record("\u4e2d".encode(), b"zh")
    write("annotation_dictionary_fuzzer", "records", good)
    write("annotation_dictionary_fuzzer", "repeated_key", record(b"k", b"1") + record(b"k", b"2"))
    write("annotation_dictionary_fuzzer", "claims_too_much", good + struct.pack("<I", 1000) + b"x")
    write("annotation_dictionary_fuzzer", "key_without_value", good + string_piece(b"key"))
    write("annotation_dictionary_fuzzer", "unpadded_tail", record(b"a", b"b")[:-3])


def filter_image(hashes, bits, data):
    return struct.pack("<qQ", hashes, bits) + length_prefixed(data)


def blacklist_seeds():
    head = struct.pack("<QQ", 0xA9E26A4A, 1)
    dense = filter_image(3, 64, b"\xff" * 8)
    sparse = filter_image(2, 40, b"\x12\x34\x00\x80\x01")
    empty = filter_image(0, 0, b"")
    write("bloom_filter_blacklist_fuzzer", "dense", head + dense * 4)
    write("bloom_filter_blacklist_fuzzer", "mixed", head + dense + sparse + empty + dense)
    write("bloom_filter_blacklist_fuzzer", "sparse", head + sparse * 4)
    write("bloom_filter_blacklist_fuzzer", "three_filters", head + dense * 3)
    write("bloom_filter_blacklist_fuzzer", "version_2",
          struct.pack("<QQ", 0xA9E26A4A, 2) + dense * 4)
    write("bloom_filter_blacklist_fuzzer", "hashes_without_bits",
          head + filter_image(5, 0, b"") * 4)
    write("bloom_filter_blacklist_fuzzer", "too_many_bits",
          head + filter_image(1, 65, b"\0" * 8) * 4)
    write("bloom_filter_blacklist_fuzzer", "huge_hash_count",
          head + filter_image(0x7FFFFFFF, 64, b"\xff" * 8) * 4)


def polyphone_image(characters, words, tokens, n=None, m=None):
    metadata = field_varint(1, len(characters) if n is None else n) + field_varint(
        2, len(words) if m is None else m)
    character_bytes = b"".join(struct.pack("<iii", *c) for c in characters)
    word_bytes = b"".join(struct.pack("<IiiiI", *w) for w in words)
    return (string_piece(metadata) + length_prefixed(character_bytes) +
            length_prefixed(word_bytes) + length_prefixed(tokens))


def polyphone_seeds():
    characters = [(100, 0, 0), (200, 3, 0), (300, 3, 16)]
    words = [(0, 1, 2, 3, 2500), (1, 1, 2, 4, 10000), (1, 5, 6, 7, 5000), (0, 1, 1, 1, 7000)]
    tokens = b"zhong\0\0\0chong\0\0\0abcdefgh"
    write("polyphone_word_dictionary_fuzzer", "sample", polyphone_image(characters, words, tokens))
    write("polyphone_word_dictionary_fuzzer", "empty", polyphone_image([], [], b""))
    write("polyphone_word_dictionary_fuzzer", "token_outside",
          polyphone_image([(7, 0, 8)], [(5, 1, 1, 1, 100)], b"a\0\0\0\0\0\0\0b\0\0\0\0\0\0\0"))
    write("polyphone_word_dictionary_fuzzer", "counts_too_large",
          polyphone_image(characters, words, tokens, n=4, m=9))
    write("polyphone_word_dictionary_fuzzer", "falling_indices",
          polyphone_image([(1, 2, 0), (2, 1, 0)], words[:2], tokens))
    write("polyphone_word_dictionary_fuzzer", "truncated",
          polyphone_image(characters, words, tokens)[:60])


def double_level_params(high, low, high_bits=None, low_bits=None, sentence_start=False):
    params = b""
    if sentence_start:
        params += field_bytes(1, field_varint(3, 1))
    params += field_bytes(2, high.encode()) + field_bytes(3, low.encode())
    if high_bits is not None:
        params += field_varint(4, high_bits)
    if low_bits is not None:
        params += field_varint(5, low_bits)
    return params


def double_level_image(params, high_image, low_image):
    return string_piece(params) + length_prefixed(high_image) + length_prefixed(low_image)


def double_level_seeds():
    def inner(name):
        with open(os.path.join(FUZZ, "ngram_model_reader_fuzzer", name), "rb") as f:
            return f.read()

    sparse = inner("sparse_bigram")
    louds8 = inner("louds8")
    louds16 = inner("louds16")
    reverse16 = inner("louds_reverse16")
    target = "double_level_language_model_fuzzer"
    write(target, "bigram_bigram",
          double_level_image(double_level_params("BigramModelReader", "BigramModelReader"),
                             sparse, sparse))
    write(target, "louds_bigram_sentence_start",
          double_level_image(double_level_params("Louds8NgramModel", "SimpleBigramModel",
                                                 sentence_start=True), louds8, sparse))
    write(target, "reverse_louds_40_24",
          double_level_image(double_level_params("LoudsReverse16NgramModel", "Louds16NgramModel",
                                                 40, 24, True), reverse16, louds16))
    write(target, "louds_reverse_1_63",
          double_level_image(double_level_params("Louds16NgramModel", "LoudsReverse16NgramModel",
                                                 1, 63), louds16, reverse16))
    inner_level = double_level_image(double_level_params("BigramModelReader", "Louds8NgramModel"),
                                     sparse, louds8)
    write(target, "nested",
          double_level_image(double_level_params("DoubleLevelLanguageModel", "BigramModelReader"),
                             inner_level, sparse))
    write(target, "bad_widths",
          double_level_image(double_level_params("BigramModelReader", "BigramModelReader", 32, 33),
                             sparse, sparse))
    write(target, "truncated",
          double_level_image(double_level_params("BigramModelReader", "BigramModelReader"),
                             sparse, sparse)[:80])


def main():
    annotation_seeds()
    blacklist_seeds()
    polyphone_seeds()
    double_level_seeds()


if __name__ == "__main__":
    main()
