#!/usr/bin/env python3
"""Cuts the shared test data into one seed file per case for the fuzz targets:
seed_corpus.py TESTDATA OUT writes OUT/html, OUT/css and OUT/url (small files only;
the image targets use the seeds kept in fuzz/seeds)."""
import glob, hashlib, json, os, re, sys

testdata, out = sys.argv[1], sys.argv[2]
MAX_BYTES = 64 * 1024


def write(kind, data):
    if isinstance(data, str):
        data = data.encode('utf-8', 'surrogatepass')
    data = data[:MAX_BYTES]
    folder = os.path.join(out, kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), 'wb') as f:
        f.write(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


# HTML: the inputs of the tree-construction and tokenizer tests, the sample pages and
# the hostile ones (deep nesting, selector blow-ups, overflowing sizes).
for path in glob.glob(os.path.join(testdata, 'html5lib-tests/tree-construction/*.dat')):
    text = read(path).decode('utf-8', 'replace')
    for case in re.findall(r'#data\n(.*?)\n#errors', text, re.S):
        write('html', case)
for path in glob.glob(os.path.join(testdata, 'html5lib-tests/tokenizer/*.test')):
    for test in json.loads(read(path)).get('tests', []):
        write('html', test.get('input', ''))
pages = glob.glob(os.path.join(testdata, 'pages/*.html')) + glob.glob(os.path.join(testdata, 'hostile/*.html'))
for path in pages:
    page = read(path)
    write('html', page)
    # Style sheets of the pages seed the sheet parser.
    for sheet in re.findall(rb'<style[^>]*>(.*?)</style>', page, re.S | re.I):
        write('css', sheet)

# CSS: every input text of the parsing tests (their files alternate input, expected).
for path in glob.glob(os.path.join(testdata, 'css-parsing-tests/*.json')):
    cases = json.loads(read(path))
    for text in cases[0::2]:
        if isinstance(text, str):
            write('css', text)

# URLs: reference, a NUL, then the base.
for case in json.loads(read(os.path.join(testdata, 'wpt-url/urltestdata.json'))):
    if isinstance(case, dict) and 'input' in case:
        write('url', case['input'] + '\0' + (case.get('base') or ''))
