#!/usr/bin/env python3
"""Generates the message classes of a SOAP binding and their registration.

Reads the tables of a binding's schema folder and writes, into the output folder,
<Name>Forward.h (every type declared: code lists as opaque enumerations, aliases,
arrays, classes), one <Name><Area><batch>.h per schema area and registration batch (the
code lists' literals, or the classes of the area that the batch registers, with their
fields, setters and stored tests), one <Name><Area>.h per area including those, the
umbrella <Name>Types.h, <Name>Types<batch>.cpp (descriptor tables the XML writer and
reader walk, setters and destructors of the batch's types, the batch's registration and
its part of the catalogue; it includes only the batch headers of the classes it names)
and <Name>Registration.h/.cpp (the batches declared, the catalogue of all types in
registration order).

Tables (tab-separated, one header line, '#' starts a comment line):
  binding.tsv       key, value: name, cpp_namespace, batch_prefix, batches, reserved_literals,
                    areas (the schema areas, one header each), attribute_form (qualified, the
                    default: an attribute with a namespace of its own is written in it;
                    unqualified: written without it, the namespace still registered)
  namespaces.tsv    key, uri (a uri may begin with a build setting, ${Name}, given by --define)
  types.tsv         batch, kind, name, namespace, xml_name, base, reg_options, new_options, area
                    (kinds: class, element, scalar, array, enum, enumalias, boolalias, textalias)
  members.tsv       class, pos, name, xml_name, type, form, occurs, wrapper, item_name, namespace
  enumerations.tsv  name, count, codes ("codelist": the values of codelists.tsv for the
                    enumeration's namespace; otherwise codes and ranges such as 1-42,44-101,"ZZZ")
  codelists.tsv     namespace, content_type, position, code
"""

import argparse
import csv
import os
import re
import sys

BUILTINS = {
    # table type: (C++ field type, type information, category)
    'string': ('QString', '&soap::TypeInfoString', 'string'),
    'Boolean': ('bool', '&soap::TypeInfoBoolean', 'bool'),
    'Int64': ('qint64', '&soap::TypeInfoInt64', 'int64'),
    'bytes': ('QByteArray', '&soap::TypeInfoBytes', 'bytes'),
    'TXSDecimal': ('std::unique_ptr<soap::TXSDecimal>', '&soap::TXSDecimal::TypeInfo', 'object'),
    'TXSDate': ('std::unique_ptr<soap::TXSDate>', '&soap::TXSDate::TypeInfo', 'object'),
    'TXSTime': ('std::unique_ptr<soap::TXSTime>', '&soap::TXSTime::TypeInfo', 'object'),
    'TXSDateTime': ('std::unique_ptr<soap::TXSDateTime>', '&soap::TXSDateTime::TypeInfo', 'object'),
}
SCALAR_BASES = {'TXSDecimal': 'Decimal', 'TXSDate': 'Date', 'TXSTime': 'Time', 'TXSDateTime': 'DateTime'}
KINDS = {'class', 'element', 'scalar', 'array', 'enum', 'enumalias', 'boolalias', 'textalias'}
FORMS = {'element', 'attribute', 'text'}
OCCURS = {'1', '0..1', '0..n', '1..n'}

# Never an identifier: C++ keywords and alternative tokens, and the macros of
# the C library, POSIX and the compilers that a translation unit may see.
CPP_RESERVED = set('''
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq final override import module
EOF NULL TRUE FALSE DOMAIN SING OVERFLOW UNDERFLOW TLOSS PLOSS HUGE HUGE_VAL INFINITY NAN
linux unix i386 i686 x86_64 errno stdin stdout stderr assert offsetof major minor
BIG_ENDIAN LITTLE_ENDIAN PDP_ENDIAN BYTE_ORDER CHAR_BIT CHAR_MAX CHAR_MIN INT_MAX INT_MIN
LONG_MAX LONG_MIN SHRT_MAX SHRT_MIN UINT_MAX ULONG_MAX USHRT_MAX SIZE_MAX PATH_MAX NAME_MAX
BUFSIZ FILENAME_MAX FOPEN_MAX L_tmpnam TMP_MAX SEEK_SET SEEK_CUR SEEK_END EXIT_SUCCESS
EXIT_FAILURE RAND_MAX MB_CUR_MAX CLOCKS_PER_SEC NDEBUG FD_SETSIZE
SIGABRT SIGALRM SIGBUS SIGCHLD SIGCONT SIGFPE SIGHUP SIGILL SIGINT SIGKILL SIGPIPE SIGQUIT
SIGSEGV SIGSTOP SIGTERM SIGTRAP SIGUSR1 SIGUSR2 SIG_DFL SIG_ERR SIG_IGN
E2BIG EACCES EAGAIN EBADF EBUSY ECHILD EDEADLK EDOM EEXIST EFAULT EFBIG EILSEQ EINTR EINVAL EIO
EISDIR EMFILE EMLINK ENAMETOOLONG ENFILE ENODEV ENOENT ENOEXEC ENOLCK ENOMEM ENOSPC ENOSYS
ENOTDIR ENOTEMPTY ENOTTY ENXIO EPERM EPIPE ERANGE EROFS ESPIPE ESRCH EXDEV ETIME ETIMEDOUT
EOVERFLOW ECANCELED
Q_OBJECT Q_GADGET Q_SIGNALS Q_SLOTS Q_EMIT emit signals slots foreach forever
'''.split())

CPP_IDENT = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')


class GenError(Exception):
    pass


def read_table(path, columns):
    rows = []
    with open(path, encoding='utf-8', newline='') as f:
        reader = csv.reader(f, delimiter='\t', quoting=csv.QUOTE_NONE)
        header = None
        for lineno, raw in enumerate(reader, 1):
            if not raw or raw[0].startswith('#'):
                continue
            if header is None:
                header = raw
                if header[:len(columns)] != columns:
                    raise GenError(f'{path}: expected columns {columns}, found {header}')
                continue
            raw = raw + [''] * (len(columns) - len(raw))
            row = dict(zip(columns, (c.strip() for c in raw)))
            row['_where'] = f'{os.path.basename(path)}:{lineno}'
            rows.append(row)
    return rows


def cpp_string(s):
    out = []
    for ch in s:
        if ch in '\\"':
            out.append('\\' + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            out.extend('\\x%02x""' % b for b in ch.encode('utf-8'))
    return '"' + ''.join(out) + '"'


def qstr(s):
    return f'QStringLiteral({cpp_string(s)})' if all(32 <= ord(c) < 127 for c in s) \
        else f'QString::fromUtf8({cpp_string(s)})'


def strip_number(name):
    return re.sub(r'\d+$', '', name)


def expand_codes(spec, where):
    """Codes written as a list: 1-42,44-101,"ZZZ",AB."""
    codes = []
    for part in re.findall(r'"[^"]*"|[^,]+', spec):
        part = part.strip()
        if not part:
            continue
        if part.startswith('"'):
            codes.append(part[1:-1])
            continue
        m = re.fullmatch(r'(\d+)-(\d+)', part)
        if m:
            a, b = m.group(1), m.group(2)
            width = len(a) if a.startswith('0') else 0
            if int(b) < int(a):
                raise GenError(f'{where}: descending range {part}')
            codes.extend(str(i).zfill(width) for i in range(int(a), int(b) + 1))
        else:
            codes.append(part)
    return codes


def literal_names(codes, reserved):
    """Names of the literals of a code list, in list order."""
    reserved_ci = {r.lower() for r in reserved}
    names = []
    used = set()  # names taken, in lower case: a repeat is found without regard to case
    for code in codes:
        n = re.sub(r'[^A-Za-z0-9_]', '_', code)
        if not n or n[0].isdigit():
            n = '_' + n
        if n.lower() in reserved_ci:
            n += '_'
        if n.lower() in used:
            k = 2
            while f'{n}{k}'.lower() in used:
                k += 1
            n = f'{n}{k}'
        used.add(n.lower())
        names.append(n)
    return names


def cpp_identifiers(names):
    """C++ enumerators for literal names: never a keyword or a macro."""
    used = set(names)
    out = []
    for n in names:
        ident = n
        if ident in CPP_RESERVED:
            ident = n + '_'
            while ident in used or ident in CPP_RESERVED:
                ident += '_'
            used.add(ident)
        out.append(ident)
    return out


class Binding:
    def __init__(self, schema, codelists, defines=None):
        self.schema = schema
        self.defines = defines or {}
        cfg = {r['key']: r['value'] for r in read_table(os.path.join(schema, 'binding.tsv'), ['key', 'value'])}
        self.name = cfg['name']
        self.cpp_namespace = cfg.get('cpp_namespace', '')
        self.batch_prefix = cfg['batch_prefix']
        self.batches = int(cfg['batches'])
        self.reserved = cfg.get('reserved_literals', '').split()
        self.areas = cfg.get('areas', '').split()
        self.attribute_form = cfg.get('attribute_form', 'qualified')
        if self.attribute_form not in ('qualified', 'unqualified'):
            raise GenError(f'binding.tsv: attribute_form {self.attribute_form!r} is neither qualified '
                           'nor unqualified')
        for a in self.areas:
            if not CPP_IDENT.match(a) or a in ('Forward', 'Types', 'Registration'):
                raise GenError(f'binding.tsv: area {a!r} cannot name a header of its own')
        self.namespaces = {r['key']: self.expand(r['uri'], r['_where']) for r in
                           read_table(os.path.join(schema, 'namespaces.tsv'), ['key', 'uri'])}
        self.types = read_table(os.path.join(schema, 'types.tsv'),
                                ['batch', 'kind', 'name', 'namespace', 'xml_name', 'base', 'reg_options',
                                 'new_options', 'area'])
        members = read_table(os.path.join(schema, 'members.tsv'),
                             ['class', 'pos', 'name', 'xml_name', 'type', 'form', 'occurs', 'wrapper',
                              'item_name', 'namespace'])
        enums = read_table(os.path.join(schema, 'enumerations.tsv'), ['name', 'count', 'codes'])
        self.codelists = {}
        if codelists:
            for r in read_table(codelists, ['namespace', 'content_type', 'position', 'code']):
                self.codelists.setdefault(r['namespace'], []).append((int(r['position']), r['code']))
        self.by_name = {}
        for t in self.types:
            if t['kind'] not in KINDS:
                raise GenError(f"{t['_where']}: unknown kind {t['kind']}")
            if t['name'] in self.by_name:
                raise GenError(f"{t['_where']}: {t['name']} registered twice")
            if not CPP_IDENT.match(t['name']) or t['name'] in CPP_RESERVED:
                raise GenError(f"{t['_where']}: {t['name']} cannot be a C++ name")
            t['batch'] = int(t['batch'])
            if not 1 <= t['batch'] <= self.batches:
                raise GenError(f"{t['_where']}: batch {t['batch']} out of 1..{self.batches}")
            t['uri'] = self.uri(t['namespace'], t['_where'])
            if t['area'] not in self.areas:
                raise GenError(f"{t['_where']}: {t['name']} lies in no area of binding.tsv ({t['area']!r})")
            t['members'] = []
            self.by_name[t['name']] = t
        batches = [t['batch'] for t in self.types]
        if batches != sorted(batches):
            raise GenError('types.tsv: the types must stand in registration order (batches ascending)')
        for m in members:
            owner = self.by_name.get(m['class'])
            if not owner or owner['kind'] != 'class':
                raise GenError(f"{m['_where']}: {m['class']} is no class of types.tsv")
            owner['members'].append(m)
        self.enum_codes = {}
        for e in enums:
            t = self.by_name.get(e['name'])
            if not t or t['kind'] != 'enum':
                raise GenError(f"{e['_where']}: {e['name']} is no enumeration of types.tsv")
            if e['codes'] == 'codelist':
                values = self.codelists.get(t['uri'])
                if not values:
                    raise GenError(f"{e['_where']}: no code list {t['uri']} in codelists.tsv")
                codes = [c for _, c in sorted(values)]
            else:
                codes = expand_codes(e['codes'], e['_where'])
            if len(codes) != int(e['count']):
                raise GenError(f"{e['_where']}: {len(codes)} codes where {e['count']} are stated")
            self.enum_codes[e['name']] = codes
        self.check()
        self.check_areas()

    def expand(self, text, where):
        def setting(m):
            if m.group(1) not in self.defines:
                raise GenError(f'{where}: no value for the setting {m.group(1)} (--define)')
            return self.defines[m.group(1)]
        return re.sub(r'\$\{(\w+)\}', setting, text)

    def uri(self, ns, where):
        if ns in self.namespaces:
            return self.namespaces[ns]
        if ':' in ns:
            return ns
        raise GenError(f'{where}: unknown namespace {ns!r}')

    def check(self):
        for t in self.types:
            w, kind, name = t['_where'], t['kind'], t['name']
            expect_xml = strip_number(name) if name != strip_number(name) else ''
            if t['xml_name'] != expect_xml:
                raise GenError(f"{w}: {name} must have XML name {expect_xml or '(its own name)'!r}")
            base = t['base']
            if kind == 'element':
                b = self.by_name.get(base)
                if not b or b['kind'] not in ('class', 'element'):
                    raise GenError(f'{w}: element class {name} needs a class as base, not {base!r}')
                if self.types.index(b) > self.types.index(t):
                    raise GenError(f'{w}: element class {name} is registered before its base {base}')
            elif kind == 'scalar':
                if base not in SCALAR_BASES:
                    raise GenError(f'{w}: scalar class {name} needs a base of {sorted(SCALAR_BASES)}')
            elif kind == 'array':
                b = self.by_name.get(base)
                if not b or b['kind'] not in ('class', 'element', 'scalar', 'boolalias'):
                    raise GenError(f'{w}: array {name} needs a class or Boolean type as element, not {base!r}')
            elif kind == 'enumalias':
                b = self.by_name.get(base)
                if not b or b['kind'] != 'enum':
                    raise GenError(f'{w}: alias {name} needs an enumeration, not {base!r}')
                if self.types.index(b) > self.types.index(t):
                    raise GenError(f'{w}: alias {name} is registered before its enumeration {base}')
            elif kind == 'enum':
                if name not in self.enum_codes:
                    raise GenError(f'{w}: enumeration {name} has no codes in enumerations.tsv')
            elif base:
                raise GenError(f'{w}: {name} takes no base')
            for opt in (t['reg_options'].split() + t['new_options'].split()):
                if opt != 'xoLiteralParam':
                    raise GenError(f'{w}: unknown serialization option {opt}')
            if (t['reg_options'] or t['new_options']) and kind != 'class':
                raise GenError(f'{w}: only a class declaring members carries serialization options')
            if kind == 'class':
                self.check_members(t)
            elif t['members']:
                raise GenError(f'{w}: {name} declares members but is no class')

    def check_members(self, t):
        seen = set()
        for i, m in enumerate(t['members'], 1):
            w = m['_where']
            if m['pos'] != str(i):
                raise GenError(f"{w}: member {m['name']} of {t['name']} stands at {m['pos']}, expected {i}")
            if not CPP_IDENT.match(m['name']) or m['name'] in seen:
                raise GenError(f"{w}: bad or repeated member name {m['name']!r}")
            seen.add(m['name'])
            if m['form'] not in FORMS or m['occurs'] not in OCCURS:
                raise GenError(f"{w}: bad form or occurrence")
            info = self.member_type(m)
            m['info'] = info
            is_array = info['category'] in ('objects', 'bools')
            if is_array:
                unbounded = m['occurs'] in ('0..n', '1..n')
                if (m['wrapper'] == 'yes') == unbounded:
                    raise GenError(f"{w}: an array member occurring {m['occurs']} is "
                                   f"{'written without' if unbounded else 'written with'} a wrapper")
                m['unbounded'] = unbounded
            else:
                if m['occurs'] in ('0..n', '1..n') or m['wrapper'] or m['item_name']:
                    raise GenError(f"{w}: only an array member repeats, wraps or names its items")
                m['unbounded'] = False
            if m['item_name'] and m['wrapper'] != 'yes' and not is_array:
                raise GenError(f'{w}: an item name belongs to an array member')
            if m['form'] == 'text' and (i != 1 or m['occurs'] != '1'):
                raise GenError(f'{w}: text content is the first member and required')
            if m['form'] != 'element' and is_array and info['category'] == 'objects':
                raise GenError(f'{w}: an array of objects is an element member')
            m['optional'] = m['occurs'] in ('0..1', '0..n')
            if m['xml_name'] == m['name']:
                raise GenError(f"{w}: XML name equal to the member name is left blank")
            m['uri'] = self.uri(m['namespace'], w) if m['namespace'] else ''
            if m['form'] == 'attribute' and info['category'] == 'enum':
                enum_uri = self.by_name[m['type']]['uri']
                if m['uri'] != enum_uri:
                    raise GenError(f"{w}: the code-list attribute {m['name']} registers the namespace {enum_uri}")
            texts = [x for x in (m['xml_name'], m['uri'], m['item_name']) if x]
            if len(texts) > 1:
                raise GenError(f"{w}: member {m['name']} registers more than one external text")

    def member_type(self, m):
        tn = m['type']
        if tn in BUILTINS:
            cpp, ti, cat = BUILTINS[tn]
            return {'cpp': cpp, 'typeinfo': ti, 'category': cat, 'elem': None}
        t = self.by_name.get(tn)
        if not t:
            raise GenError(f"{m['_where']}: unknown type {tn}")
        k = t['kind']
        if k in ('class', 'element', 'scalar'):
            return {'cpp': f'std::unique_ptr<{tn}>', 'typeinfo': f'&{tn}::TypeInfo', 'category': 'object',
                    'elem': None}
        if k == 'array':
            elem = self.by_name[t['base']]
            cat = 'bools' if elem['kind'] == 'boolalias' else 'objects'
            return {'cpp': tn, 'typeinfo': f'&TypeInfo_{tn}', 'category': cat, 'elem': elem['name']}
        if k in ('enum', 'enumalias'):
            return {'cpp': tn, 'typeinfo': f'&TypeInfo_{tn}', 'category': 'enum', 'elem': None}
        if k == 'boolalias':
            return {'cpp': 'bool', 'typeinfo': f'&TypeInfo_{tn}', 'category': 'bool', 'elem': None}
        if k == 'textalias':
            return {'cpp': 'QString', 'typeinfo': f'&TypeInfo_{tn}', 'category': 'string', 'elem': None}
        raise GenError(f"{m['_where']}: type {tn} cannot hold a member")

    # --- output -----------------------------------------------------------------

    def class_order(self):
        """Class definitions with every base before the classes derived from it."""
        classes = [t for t in self.types if t['kind'] in ('class', 'element', 'scalar')]
        done, out = set(), []

        def visit(t):
            if t['name'] in done:
                return
            if t['kind'] == 'element':
                visit(self.by_name[t['base']])
            done.add(t['name'])
            out.append(t)

        for t in classes:
            visit(t)
        return out

    def owns(self, t):
        return [m for m in t['members'] if m['info']['category'] in ('object', 'objects')]

    def ns_open(self):
        return f'namespace {self.cpp_namespace} {{\n' if self.cpp_namespace else ''

    def ns_close(self):
        return f'}} // namespace {self.cpp_namespace}\n' if self.cpp_namespace else ''

    GENERATED = '// Generated by tools/soapgen.py from the binding\'s schema tables; do not edit.\n\n'

    def file_name(self, area):
        return f'{self.name}{area}.h'

    def forward(self):
        """Every type declared, so that headers and users name what they do not define."""
        o = ['#pragma once\n' + self.GENERATED]
        o.append('#include "platform/soap/Remotable.h"\n#include "platform/soap/XSTypes.h"\n\n')
        o.append('#include <QByteArray>\n#include <QString>\n\n#include <cstdint>\n#include <memory>\n'
                 '#include <vector>\n\n')
        o.append(self.ns_open())
        o.append(f'\n// Code lists (their literals: {self.file_name(self.enum_area())}) and their aliases.\n')
        for t in self.types:
            if t['kind'] == 'enum':
                o.append(f"enum class {t['name']} : std::uint16_t;\n")
            elif t['kind'] == 'enumalias':
                o.append(f"using {t['name']} = {t['base']};\n")
        o.append('\n// Distinct types equal to Boolean or text.\n')
        for t in self.types:
            if t['kind'] == 'boolalias':
                o.append(f"using {t['name']} = bool;\n")
            elif t['kind'] == 'textalias':
                o.append(f"using {t['name']} = QString;\n")
        o.append('\n')
        for t in self.class_order():
            o.append(f"class {t['name']};\n")
        o.append('\n// Arrays.\n')
        for t in self.types:
            if t['kind'] == 'array':
                elem = self.by_name[t['base']]
                if elem['kind'] == 'boolalias':
                    o.append(f"using {t['name']} = std::vector<bool>;\n")
                else:
                    o.append(f"using {t['name']} = std::vector<std::unique_ptr<{elem['name']}>>;\n")
        o.append('\n// Type information of the types that are no classes.\n')
        for t in self.types:
            if t['kind'] == 'enum':
                o.append(f"extern const soap::TEnumInfo EnumInfo_{t['name']};\n")
            if t['kind'] not in ('class', 'element', 'scalar'):
                o.append(f"extern const soap::TTypeInfo TypeInfo_{t['name']};\n")
        o.append('\n' + self.ns_close())
        return ''.join(o)

    def enum_area(self):
        areas = {t['area'] for t in self.types if t['kind'] == 'enum'}
        return min(areas) if areas else self.areas[0]

    def area_includes(self, area):
        """Areas whose header an area's header needs: those of the bases of its element classes."""
        need = set()
        for t in self.types:
            if t['area'] == area and t['kind'] == 'element':
                base_area = self.by_name[t['base']]['area']
                if base_area != area:
                    need.add(base_area)
        return need

    def check_areas(self):
        state = {}

        def visit(a, path):
            if state.get(a) == 'done':
                return
            if state.get(a) == 'open':
                raise GenError('types.tsv: the areas ' + ' -> '.join(path + [a]) + ' include each other')
            state[a] = 'open'
            for b in sorted(self.area_includes(a)):
                visit(b, path + [a])
            state[a] = 'done'

        for a in self.areas:
            visit(a, [])

    def chunk_name(self, area, batch):
        return f'{self.name}{area}{batch}.h'

    def chunk_of(self, t):
        return self.chunk_name(t['area'], t['batch'])

    def chunk_header(self, area, batch, prefix):
        """The code lists' literals or the classes of one schema area registered by one batch."""
        o = ['#pragma once\n' + self.GENERATED]
        o.append(f'#include "{prefix}{self.file_name("Forward")}"\n')
        bases = set()
        for t in self.types:
            if t['area'] == area and t['batch'] == batch and t['kind'] == 'element':
                b = self.by_name[t['base']]
                if (b['area'], b['batch']) != (area, batch):
                    bases.add(self.chunk_of(b))
        for c in sorted(bases):
            o.append(f'#include "{prefix}{c}"\n')
        o.append('\n' + self.ns_open())
        for t in self.types:
            if t['area'] == area and t['batch'] == batch and t['kind'] == 'enum':
                idents = cpp_identifiers(literal_names(self.enum_codes[t['name']], self.reserved))
                o.append(f"\nenum class {t['name']} : std::uint16_t {{\n")
                for k in range(0, len(idents), 8):
                    o.append('    ' + ', '.join(idents[k:k + 8]) + ',\n')
                o.append('};\n')
        for t in self.class_order():
            if t['area'] == area and t['batch'] == batch:
                o.append('\n' + self.class_decl(t))
        o.append('\n' + self.ns_close())
        return ''.join(o)

    def area_header(self, area, prefix):
        """Every type of one schema area: the headers of its batches."""
        o = ['#pragma once\n' + self.GENERATED + '// The area\'s types, by registration batch; a source needing a few\n'
             '// of them includes the batch headers that declare them.\n']
        for b in range(1, self.batches + 1):
            o.append(f'#include "{prefix}{self.chunk_name(area, b)}"\n')
        return ''.join(o)

    def umbrella(self, prefix):
        o = ['#pragma once\n' + self.GENERATED + '// Every schema area of the binding; include an area\'s own header where that is enough.\n']
        for a in self.areas:
            o.append(f'#include "{prefix}{self.file_name(a)}"\n')
        return ''.join(o)

    def source_chunks(self, types):
        """Batch headers whose classes a source's descriptors, setters and destructors name."""
        need = set()

        def add(name):
            t = self.by_name.get(name)
            if t and t['kind'] in ('class', 'element', 'scalar'):
                need.add(self.chunk_of(t))

        for t in types:
            add(t['name'])
            if t['kind'] in ('element', 'array'):
                add(t['base'])
            for m in t['members']:
                add(m['info']['elem'] if m['info']['category'] == 'objects' else m['type'])
        return sorted(need)

    def class_decl(self, t):
        name, kind = t['name'], t['kind']
        base = {'class': 'soap::TRemotable', 'element': t['base'],
                'scalar': 'soap::' + t['base']}[kind]
        o = [f'class {name} : public {base}\n{{\npublic:\n']
        if t['new_options'] or self.owns(t):
            # Out of line: the classes of owned members need not be complete here.
            o.append(f'    {name}();\n')
        if self.owns(t):
            o.append(f'    ~{name}() override;\n')
        if kind == 'class':
            for m in t['members']:
                cpp = m['info']['cpp']
                init = ''
                if m['info']['category'] == 'enum':
                    init = '{}'
                elif cpp == 'bool':
                    init = ' = false'
                elif cpp == 'qint64':
                    init = ' = 0'
                o.append(f"    {cpp} F{m['name']}{init};\n")
                if m['optional']:
                    o.append(f"    bool F{m['name']}_Specified = false;\n")
            opt = [m for m in t['members'] if m['optional']]
            if opt:
                o.append('\n')
            for m in opt:
                o.append(f"    void Assign{m['name']}({m['info']['cpp']} value);\n")
                o.append(f"    bool Has{m['name']}() const {{ return F{m['name']}_Specified; }}\n")
        o.append(('\n' if len(o) > 1 else '') + '    const soap::TClassInfo &classInfo() const override { return ClassInfo; }\n')
        o.append('    static const soap::TTypeInfo TypeInfo;\n    static const soap::TClassInfo ClassInfo;\n};\n')
        return ''.join(o)

    def source(self, prefix, batch):
        """The descriptors, setters and destructors of the types of one batch."""
        types = [t for t in self.types if t['batch'] == batch]
        names = {t['name'] for t in types}
        o = [self.GENERATED]
        o.append(f'#include "{prefix}{self.file_name("Registration")}"\n')
        for c in self.source_chunks(types):
            o.append(f'#include "{prefix}{c}"\n')
        o.append('\n')
        o.append(self.ns_open())
        o.append('\nnamespace {\n\ntemplate <class T>\nstd::unique_ptr<soap::TRemotable> create()\n{\n'
                 '    return std::make_unique<T>();\n}\n\n')
        o.append(self.code_tables(types))
        for t in types:
            if t['kind'] == 'enum':
                lits = literal_names(self.enum_codes[t['name']], self.reserved)
                o.append(f"const char *const kLiterals_{t['name']}[] = {{\n")
                for k in range(0, len(lits), 8):
                    o.append('    ' + ', '.join(cpp_string(n) for n in lits[k:k + 8]) + ',\n')
                o.append('};\n\n')
        for t in types:
            if t['kind'] != 'class' or not t['members']:
                continue
            c = t['name']
            for m in t['members']:
                tmpl, init = self.accessor(c, m)
                o.append(f"const {tmpl} kAccess_{c}_{m['name']}{init};\n")
            o.append(f'const soap::TMemberInfo kMembers_{c}[] = {{\n')
            for m in t['members']:
                form = {'element': 'Element', 'attribute': 'Attribute', 'text': 'Text'}[m['form']]
                unqualified = (m['form'] == 'attribute' and m['uri'] and self.attribute_form == 'unqualified')
                o.append(f"    {{{cpp_string(m['name'])}, soap::TMemberForm::{form}, {m['info']['typeinfo']}, "
                         f"{str(m['optional']).lower()}, {str(m['unbounded']).lower()}, "
                         f"&kAccess_{c}_{m['name']}{', true' if unqualified else ''}}},\n")
            o.append('};\n\n')
        o.append('} // namespace\n\n')
        for t in types:
            k, n = t['kind'], t['name']
            if k == 'enum':
                count = len(self.enum_codes[n])
                o.append(f'const soap::TEnumInfo EnumInfo_{n}{{kLiterals_{n}, {count}}};\n')
                o.append(f'const soap::TTypeInfo TypeInfo_{n}{{{cpp_string(n)}, soap::TTypeKind::Enumeration, '
                         f'nullptr, &EnumInfo_{n}}};\n')
            elif k == 'enumalias':
                o.append(f"const soap::TTypeInfo TypeInfo_{n}{{{cpp_string(n)}, soap::TTypeKind::Enumeration, "
                         f"nullptr, &EnumInfo_{t['base']}}};\n")
            elif k == 'boolalias':
                o.append(f'const soap::TTypeInfo TypeInfo_{n}{{{cpp_string(n)}, soap::TTypeKind::Boolean}};\n')
            elif k == 'textalias':
                o.append(f'const soap::TTypeInfo TypeInfo_{n}{{{cpp_string(n)}, soap::TTypeKind::String}};\n')
            elif k == 'array':
                elem = self.by_name[t['base']]
                einfo = f"&TypeInfo_{elem['name']}" if elem['kind'] == 'boolalias' else f"&{elem['name']}::TypeInfo"
                o.append(f'const soap::TTypeInfo TypeInfo_{n}{{{cpp_string(n)}, soap::TTypeKind::DynArray, '
                         f'nullptr, nullptr, {einfo}}};\n')
        for t in self.class_order():
            if t['name'] not in names:
                continue
            n, k = t['name'], t['kind']
            parent = {'class': 'nullptr', 'element': f"&{t['base']}::ClassInfo",
                      'scalar': f"&soap::{t['base']}::ClassInfo"}[k]
            scalar = {'class': 'None', 'element': None, 'scalar': SCALAR_BASES.get(t['base'])}[k]
            if k == 'element':
                root = t
                while root['kind'] == 'element':
                    root = self.by_name[root['base']]
                scalar = 'None'
            members = (f'kMembers_{n}, {len(t["members"])}' if k == 'class' and t['members'] else 'nullptr, 0')
            o.append(f'\nconst soap::TTypeInfo {n}::TypeInfo{{{cpp_string(n)}, soap::TTypeKind::Class, '
                     f'&{n}::ClassInfo}};\n')
            o.append(f'const soap::TClassInfo {n}::ClassInfo{{&{n}::TypeInfo, {parent}, &create<{n}>, {members}, '
                     f'soap::TScalarKind::{scalar}}};\n')
            if k != 'class':
                continue
            for m in t['members']:
                if not m['optional']:
                    continue
                cat = m['info']['category']
                value = 'value' if cat in ('bool', 'int64', 'enum') else 'std::move(value)'
                o.append(f"void {n}::Assign{m['name']}({m['info']['cpp']} value)\n{{\n"
                         f"    F{m['name']} = {value};\n    F{m['name']}_Specified = true;\n}}\n")
            owned = self.owns(t)
            if t['new_options']:
                opts = ', '.join('soap::' + x for x in t['new_options'].split())
                o.append(f'{n}::{n}()\n{{\n    FSerializationOptions = soap::TSerializationOptions{{{opts}}};\n}}\n')
            elif owned:
                o.append(f'{n}::{n}() = default;\n')
            if owned:
                o.append(f'{n}::~{n}()\n{{\n')
                for m in owned:
                    if m['info']['category'] == 'objects':
                        o.append(f"    soap::FreeItems(F{m['name']});\n")
                for m in owned:
                    if m['info']['category'] == 'object':
                        o.append(f"    soap::FreeObject(F{m['name']});\n")
                o.append('}\n')
        o.append(f'\nvoid {self.batch_prefix}{batch}(soap::TRemotableTypeRegistry &registry)\n{{\n')
        if not types:
            o.append('    (void)registry;\n')
        for t in types:
            o.append(self.registration_calls(t))
        o.append('}\n')
        o.append(f'\nstd::vector<T{self.name}Type> {self.name}TypesOfBatch{batch}()\n{{\n'
                 f'    return {{\n')
        for t in types:
            o.append(f"        {{{self.info_of(t)}, {t['batch']}, {cpp_string(t['kind'])}, {cpp_string(t['uri'])}}},\n")
        o.append('    };\n}\n')
        o.append('\n' + self.ns_close())
        return ''.join(o)

    def info_of(self, t):
        return f"&{t['name']}::TypeInfo" if t['kind'] in ('class', 'element', 'scalar') else f"&TypeInfo_{t['name']}"

    def code_tables(self, types):
        """The registered codes of the code lists among the types, and their registration."""
        o = []
        pairs_of = {}
        for t in types:
            if t['kind'] != 'enum':
                continue
            codes = self.enum_codes[t['name']]
            pairs = [(n, c) for n, c in zip(literal_names(codes, self.reserved), codes) if n != c]
            if pairs:
                pairs_of[t['name']] = pairs
        if not pairs_of:
            return ''
        o.append('struct TCode\n{\n    const char *Name;\n    const char *Code;\n};\n\n')
        o.append('template <std::size_t N>\nvoid registerCodes(soap::TRemotableTypeRegistry &registry, '
                 'const soap::TTypeInfo &info, const TCode (&codes)[N])\n{\n'
                 '    for (const TCode &c : codes)\n'
                 '        registry.RegisterExternalPropName(info, QString::fromUtf8(c.Name), '
                 'QString::fromUtf8(c.Code));\n}\n\n')
        for name, pairs in pairs_of.items():
            o.append(f"const TCode kCodes_{name}[] = {{\n")
            for k in range(0, len(pairs), 6):
                o.append('    ' + ' '.join(f'{{{cpp_string(n)}, {cpp_string(c)}}},' for n, c in pairs[k:k + 6])
                         + '\n')
            o.append('};\n\n')
        return ''.join(o)

    def accessor(self, c, m):
        """The accessor of a member: its class and its initializer. The field, flag and
        setter are data (pointers to members of TRemotable), so one accessor class per
        value type serves every member of that type."""
        info = m['info']
        cat, cpp = info['category'], info['cpp']
        if cat == 'object':
            value, tmpl = cpp, f"soap::TObjectField<{cpp[len('std::unique_ptr<'):-1]}>"
        elif cat == 'objects':
            value, tmpl = f"std::vector<std::unique_ptr<{info['elem']}>>", f"soap::TArrayField<{info['elem']}>"
        elif cat == 'enum':
            value, tmpl = cpp, f'soap::TEnumField<{cpp}>'
        else:
            value = {'string': 'QString', 'bool': 'bool', 'int64': 'qint64', 'bytes': 'QByteArray',
                     'bools': 'std::vector<bool>'}[cat]
            tmpl = f'soap::TValueField<{value}>'
        args = [f"static_cast<{value} soap::TRemotable::*>(&{c}::F{m['name']})"]
        if m['optional']:
            args.append(f"static_cast<bool soap::TRemotable::*>(&{c}::F{m['name']}_Specified)")
            args.append(f"static_cast<void (soap::TRemotable::*)({value})>(&{c}::Assign{m['name']})")
        return tmpl, '{' + ', '.join(args) + '}'

    def registration_header(self, prefix):
        o = ['#pragma once\n' + self.GENERATED]
        o.append(f'#include "{prefix}{self.file_name("Forward")}"\n#include "platform/soap/TypeRegistry.h"\n\n'
                 '#include <vector>\n\n')
        o.append(self.ns_open())
        o.append('\n')
        for b in range(1, self.batches + 1):
            o.append(f'void {self.batch_prefix}{b}(soap::TRemotableTypeRegistry &registry = '
                     f'soap::RemTypeRegistry());\n')
        o.append('\n// A type of the binding as its tables give it, in registration order.\n')
        o.append('struct T%sType\n{\n    const soap::TTypeInfo *Info;\n    int Batch;\n    const char *Kind;'
                 ' // class, element, scalar, array, enum, enumalias, boolalias, textalias\n'
                 '    const char *Namespace;\n};\n' % self.name)
        o.append(f'const std::vector<T{self.name}Type> &{self.name}Types();\n\n')
        o.append(self.ns_close())
        return ''.join(o)

    def registration_source(self, prefix):
        """The catalogue of all types, joined from the batches' parts (each batch source
        defines its registration and its part)."""
        o = [self.GENERATED]
        o.append(f'#include "{prefix}{self.file_name("Registration")}"\n\n')
        o.append(self.ns_open())
        o.append('\n')
        for b in range(1, self.batches + 1):
            o.append(f'std::vector<T{self.name}Type> {self.name}TypesOfBatch{b}();\n')
        o.append(f'\nconst std::vector<T{self.name}Type> &{self.name}Types()\n{{\n')
        o.append(f'    static const std::vector<T{self.name}Type> types = [] {{\n'
                 f'        std::vector<T{self.name}Type> all;\n')
        for b in range(1, self.batches + 1):
            o.append(f'        for (const T{self.name}Type &t : {self.name}TypesOfBatch{b}())\n'
                     f'            all.push_back(t);\n')
        o.append('        return all;\n    }();\n    return types;\n}\n\n')
        o.append(self.ns_close())
        return ''.join(o)

    def registration_calls(self, t):
        n, k = t['name'], t['kind']
        ext = qstr(t['xml_name']) if t['xml_name'] else 'QString()'
        o = []
        if k in ('class', 'element'):
            o.append(f"    registry.RegisterXSClass({n}::ClassInfo, {qstr(t['uri'])}, {qstr(n)}, {ext});\n")
        elif k == 'scalar':
            o.append(f"    registry.RegisterXSInfo({n}::TypeInfo, {qstr(t['uri'])}, {qstr(n)}, {ext});\n")
        else:
            o.append(f"    registry.RegisterXSInfo(TypeInfo_{n}, {qstr(t['uri'])}, {qstr(n)}, {ext});\n")
        if k == 'enum':
            codes = self.enum_codes[n]
            if any(nm != c for nm, c in zip(literal_names(codes, self.reserved), codes)):
                o.append(f'    registerCodes(registry, TypeInfo_{n}, kCodes_{n});\n')
        if k == 'class':
            for m in t['members']:
                text = None
                if m['xml_name']:
                    text = f'[ExtName="{m["xml_name"]}"]'
                elif m['uri']:
                    text = f'[Namespace="{m["uri"]}"]'
                elif m['item_name']:
                    text = f'[ArrayItemName="{m["item_name"]}"]'
                if text:
                    o.append(f"    registry.RegisterExternalPropName({n}::TypeInfo, {qstr(m['name'])}, "
                             f"{qstr(text)});\n")
            if t['reg_options']:
                opts = ', '.join('soap::' + x for x in t['reg_options'].split())
                o.append(f'    registry.RegisterSerializeOptions({n}::ClassInfo, '
                         f'soap::TSerializationOptions{{{opts}}});\n')
        return ''.join(o)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--schema', required=True, help='folder of the binding\'s tables')
    ap.add_argument('--codelists', help='codelists.tsv (default: the schema folder\'s)')
    ap.add_argument('--out', required=True, help='folder for the generated sources')
    ap.add_argument('--include-prefix', default='', help='include path of the output folder, e.g. bindings/edibulb')
    ap.add_argument('--define', action='append', default=[], metavar='NAME=VALUE',
                    help='value of a build setting used in the tables as ${NAME}')
    args = ap.parse_args()
    defines = dict(d.split('=', 1) for d in args.define)
    codelists = args.codelists or os.path.join(args.schema, 'codelists.tsv')
    try:
        b = Binding(args.schema, codelists if os.path.exists(codelists) else None, defines)
    except GenError as e:
        print(f'soapgen: {e}', file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    prefix = args.include_prefix.rstrip('/') + '/' if args.include_prefix else ''
    write_if_changed(os.path.join(args.out, b.file_name('Forward')), b.forward())
    for area in b.areas:
        write_if_changed(os.path.join(args.out, b.file_name(area)), b.area_header(area, prefix))
        for batch in range(1, b.batches + 1):
            write_if_changed(os.path.join(args.out, b.chunk_name(area, batch)), b.chunk_header(area, batch, prefix))
    write_if_changed(os.path.join(args.out, b.file_name('Types')), b.umbrella(prefix))
    for batch in range(1, b.batches + 1):
        write_if_changed(os.path.join(args.out, f'{b.name}Types{batch}.cpp'), b.source(prefix, batch))
    write_if_changed(os.path.join(args.out, b.file_name('Registration')), b.registration_header(prefix))
    write_if_changed(os.path.join(args.out, f'{b.name}Registration.cpp'), b.registration_source(prefix))
    return 0


if __name__ == '__main__':
    sys.exit(main())
