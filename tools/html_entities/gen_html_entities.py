#!/usr/bin/env python3
"""Writes the HTML character-reference tables compiled into webutil/html/.

From the HTML standard's named character references (Python's html.entities.html5):

  webutil/html/char_name_trie/char_name_trie.dat       double-array trie of the names
  webutil/html/char_name_trie/char_name_trie_text.dat  replacement texts the trie points into
  webutil/html/entity_mapper_table.inc                 perfect-hash table of the 347 older names
  webutil/html/testdata/named_references.txt           every name and its code points, for tests

Usage: gen_html_entities.py --write ROOT   (rewrites the files under the repository root ROOT)
       gen_html_entities.py --check ROOT   (exit status 1 when a committed file differs)

Trie units are 32-bit little-endian integers: label in bits 0-7 (bit 31 set on value units, so a
value unit never matches a byte), leaf flag 0x100, offset in bits 10-30 (shifted left by 8 more
when 0x200 is set). From node n, byte b leads to m = n ^ offset(n) ^ b when label(m) == b; a leaf
node's value unit sits at m ^ offset(m) (its byte-0 child). Every node gets a base (n ^ offset)
no other node uses, and base 0 is never used, so no byte sequence can reach a node through a
parent it does not belong to; unused units carry bit 31 so that no byte, 0 included, matches them.
"""

import argparse
import html.entities
import sys

# The older decoder's names: looked up by exact name, each giving the code point of the standard's
# reference "name;" except for the four overrides below.
ENTITY_MAPPER_NAMES = """
AElig AMP Aacute Abreve Acirc Agrave Alpha Aogon Aring Atilde Auml Beta Breve Cacute Ccaron Ccedil
Ccirc Chi Dagger Dcaron Delta Dot Dstrok ETH Eacute Ecaron Ecirc Edot Egrave Emacr Eogon Epsilon
Eta Euml GT Gamma Gbreve Iacute Icirc Idot Igrave Imacr Iota Itilde Iuml Kappa Kcedil LT Lacute
Lambda Lcaron Lstrok Mu Nacute Ncaron Ncedil Ntilde Nu OElig Oacute Ocirc Odblac Ograve Omacr Omega
Omicron Oslash Otilde Ouml Phi Pi Prime Psi QUOT Racute Rcaron Rho Sacute Scaron Scedil Scirc Sigma
THORN Tau Tcaron Theta Uacute Ucirc Udblac Ugrave Umacr Upsilon Uring Uuml Xi Yacute Ycirc Yuml
Zacute Zcaron Zdot Zeta aacute abreve acirc acute aelig agrave alefsym alpha amacr amp and ang angst
aogon apos aring ast asymp atilde auml bdquo beta breve brvbar bull cacute cap caron ccaron ccedil
ccirc cedil cent chi circ clubs colon comma cong copy crarr cup curren dArr dagger darr dash dcaron
deg delta diams divide dot dstrok eacute ecaron ecirc edot egrave emacr emdash empty emsp endash
ensp eogon epsilon equiv eta eth euml euro exist fnof forall frac12 frac14 frac34 frasl gacute gamma
gbreve ge gt hArr harr hearts hellip iacute icirc iexcl igrave imacr image infin inodot int iota
iquest isin itilde iuml kappa kcedil lArr lacute lambda lang laquo larr lcaron lceil ldquo le lfloor
lowast loz lrm lsaquo lsquo lstrok lt macr mdash micro middot minus mu nabla nacute nbsp ncaron
ncedil ndash ne ni not notin nsub ntilde nu oacute ocirc odblac odot oelig ogon ograve oline omacr
omega omicron oplus or ordf ordm oslash otilde otimes ouml para part permil perp phi pi piv plusmn
pound prime prod prop psi quot rArr racute radic rang raquo rarr rcaron rceil rdquo real reg rfloor
rho rlm rsaquo rsquo sacute sbquo scaron scedil scirc sdot sect shy sigma sigmaf sim spades sub
sube sum sup sup1 sup2 sup3 supe szlig tau tcaron there4 theta thetasym thinsp thorn tilde times
trade uArr uacute uarr ucirc udblac ugrave umacr uml upsih upsilon uring uuml weierp xi yacute ycirc
yen yuml zacute zcaron zdot zeta zwj zwnj
""".split()

ENTITY_MAPPER_OVERRIDES = {"lang": 0x2329, "rang": 0x232A, "emdash": 0x2014, "endash": 0x2013}

ENTITY_MAPPER_SLOTS = 755
ENTITY_MAPPER_BUCKETS = 128

LEAF_FLAG = 0x100
OFFSET_SHIFT_FLAG = 0x200
VALUE_FLAG = 0x80000000
UNUSED_UNIT = VALUE_FLAG


# ---- Named references ----

def named_references():
    """(key bytes, replacement UTF-8 bytes) in byte order of the keys."""
    refs = [(name.encode("ascii"), text.encode("utf-8"))
            for name, text in html.entities.html5.items()]
    refs.sort()
    assert len(refs) == 2231, len(refs)
    return refs


# ---- Text file ----

def text_file(refs):
    """The text file and, per key, the byte offset of its entry."""
    data = bytearray()
    offsets = []
    for _, text in refs:
        assert 1 <= len(text) <= 6
        offsets.append(len(data))
        data.append(len(text))
        data += text
    return bytes(data), offsets


# ---- Double-array trie ----

class DoubleArrayBuilder:
    def __init__(self):
        self.units = []
        self.used = bytearray()
        self.used_bases = {0}
        self.first_free = 1

    def grow(self, size):
        while len(self.units) < size:
            self.units.extend([UNUSED_UNIT] * 256)
            self.used.extend(b"\0" * 256)

    def find_base(self, labels):
        position = self.first_free
        while True:
            position = self.used.find(0, position)
            if position < 0:
                position = len(self.used)
                self.grow(position + 1)
            base = position ^ labels[0]
            if base not in self.used_bases:
                self.grow((base | 0xFF) + 1)
                if all(not self.used[base ^ label] for label in labels):
                    return base
            position += 1

    def set_offset(self, node, offset):
        if offset < (1 << 21):
            self.units[node] |= offset << 10
        else:
            assert offset & 0xFF == 0 and (offset >> 8) < (1 << 21)
            self.units[node] |= OFFSET_SHIFT_FLAG | ((offset >> 8) << 10)

    def place(self, node, keys, depth):
        """Places the children of `node`, which holds the keys (bytes, value) sharing its prefix."""
        children = {}
        value = None
        for key, key_value in keys:
            if len(key) == depth:
                value = key_value
            else:
                children.setdefault(key[depth], []).append((key, key_value))
        labels = ([0] if value is not None else []) + sorted(children)
        base = self.find_base(labels)
        self.used_bases.add(base)
        self.set_offset(node, node ^ base)
        for label in labels:
            self.used[base ^ label] = 1
        if self.used.find(0, self.first_free) >= 0:
            self.first_free = self.used.find(0, self.first_free)
        if value is not None:
            self.units[node] |= LEAF_FLAG
            assert value < VALUE_FLAG
            self.units[base] = VALUE_FLAG | value
        for label in sorted(children):
            self.units[base ^ label] = label
        for label in sorted(children):
            self.place(base ^ label, children[label], depth + 1)

    def build(self, keys):
        self.grow(256)
        self.units[0] = 0
        self.used[0] = 1
        self.place(0, keys, 0)
        return b"".join(unit.to_bytes(4, "little") for unit in self.units)


def trie_file(refs, offsets):
    keys = [(key, offset) for (key, _), offset in zip(refs, offsets)]
    sys.setrecursionlimit(10000)
    return DoubleArrayBuilder().build(keys)


# ---- EntityMapper ----

def entity_hash(seed, name):
    """FNV-1a over the name from a seeded basis, then a 32-bit finaliser (same in C++)."""
    h = (2166136261 ^ seed) & 0xFFFFFFFF
    for byte in name:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & 0xFFFFFFFF
    h ^= h >> 16
    return h


def entity_mapper_table():
    """Per bucket a seed, per slot a name index or -1: slot = hash(seed[bucket], name) % slots."""
    assert len(ENTITY_MAPPER_NAMES) == 347 == len(set(ENTITY_MAPPER_NAMES))
    entries = []
    for name in ENTITY_MAPPER_NAMES:
        if name in ENTITY_MAPPER_OVERRIDES:
            code_point = ENTITY_MAPPER_OVERRIDES[name]
        else:
            text = html.entities.html5[name + ";"]
            assert len(text) == 1, name
            code_point = ord(text)
        entries.append((name.encode("ascii"), code_point))
    buckets = [[] for _ in range(ENTITY_MAPPER_BUCKETS)]
    for index, (name, _) in enumerate(entries):
        buckets[entity_hash(0, name) % ENTITY_MAPPER_BUCKETS].append(index)
    seeds = [0] * ENTITY_MAPPER_BUCKETS
    slots = [-1] * ENTITY_MAPPER_SLOTS
    order = sorted(range(ENTITY_MAPPER_BUCKETS), key=lambda b: (-len(buckets[b]), b))
    for bucket in order:
        if not buckets[bucket]:
            continue
        seed = 1
        while True:
            chosen = [entity_hash(seed, entries[i][0]) % ENTITY_MAPPER_SLOTS
                      for i in buckets[bucket]]
            if len(set(chosen)) == len(chosen) and all(slots[s] == -1 for s in chosen):
                break
            seed += 1
        seeds[bucket] = seed
        for index, slot in zip(buckets[bucket], chosen):
            slots[slot] = index
    return entries, seeds, slots


def entity_mapper_source():
    entries, seeds, slots = entity_mapper_table()
    lines = ["// Generated by tools/html_entities/gen_html_entities.py; do not edit.",
             "// The perfect-hash table of the older entity decoder: a name hashes with seed 0 to",
             "// its bucket, and with the bucket's seed to its slot.",
             "",
             "constexpr int kEntityBuckets = %d;" % ENTITY_MAPPER_BUCKETS,
             "constexpr int kEntitySlots = %d;" % ENTITY_MAPPER_SLOTS,
             "",
             "constexpr uint32_t kEntityBucketSeeds[kEntityBuckets] = {"]
    for start in range(0, len(seeds), 12):
        lines.append("    " + " ".join("%d," % s for s in seeds[start:start + 12]))
    lines += ["};", "", "// Empty slots have a null name.",
              "constexpr EntitySlot kEntitySlotTable[kEntitySlots] = {"]
    for index in slots:
        if index < 0:
            lines.append("    {nullptr, 0},")
        else:
            name, code_point = entries[index]
            lines.append('    {"%s", 0x%04X},' % (name.decode("ascii"), code_point))
    lines.append("};")
    return ("\n".join(lines) + "\n").encode("ascii")


def reference_list(refs):
    lines = ["# Generated by tools/html_entities/gen_html_entities.py; do not edit.",
             "# name<TAB>code points of its replacement text (hexadecimal)"]
    for key, text in refs:
        lines.append(key.decode("ascii") + "\t" +
                     " ".join("%X" % ord(c) for c in text.decode("utf-8")))
    return ("\n".join(lines) + "\n").encode("ascii")


def outputs():
    refs = named_references()
    text, offsets = text_file(refs)
    assert len(text) == 8651, len(text)
    return {
        "webutil/html/char_name_trie/char_name_trie.dat": trie_file(refs, offsets),
        "webutil/html/char_name_trie/char_name_trie_text.dat": text,
        "webutil/html/entity_mapper_table.inc": entity_mapper_source(),
        "webutil/html/testdata/named_references.txt": reference_list(refs),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write", metavar="ROOT")
    group.add_argument("--check", metavar="ROOT")
    args = parser.parse_args()
    root = args.write or args.check
    stale = []
    for path, data in outputs().items():
        full = root + "/" + path
        if args.write:
            with open(full, "wb") as out:
                out.write(data)
            continue
        try:
            with open(full, "rb") as committed:
                if committed.read() != data:
                    stale.append(path)
        except OSError:
            stale.append(path)
    for path in stale:
        print("out of date: %s (run tools/html_entities/gen_html_entities.py --write .)" % path,
              file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
