"""Rules of tools/soapgen.py: literal names, C++ identifiers and table checks."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get('SOAPGEN_DIR', os.path.join(os.path.dirname(__file__), '..', '..', 'tools')))
import soapgen  # noqa: E402

RESERVED = 'AND application AS ASM DO FAR IF IN IS message NIL OF ON OR SET Single TO TRY'.split()


class LiteralNames(unittest.TestCase):
    def test_codes_become_names(self):
        codes = ['1', '1A', 'AS', 'As', 'AT', 'application/atom+xml', 'application', 'application',
                 '101021', '101021', '101021', 'Single', 'XCD', 'XCD', 'application/smil (OBSOLETE)']
        self.assertEqual(soapgen.literal_names(codes, RESERVED),
                         ['_1', '_1A', 'AS_', 'As_2', 'AT', 'application_atom_xml', 'application_',
                          'application_2', '_101021', '_1010212', '_1010213', 'Single_', 'XCD', 'XCD2',
                          'application_smil__OBSOLETE_'])

    def test_identifiers_avoid_keywords_and_macros(self):
        names = ['EOF', 'NULL', 'NULL_', 'TRUE', 'DOMAIN', 'linux', 'and', 'ZZZ']
        self.assertEqual(soapgen.cpp_identifiers(names),
                         ['EOF_', 'NULL__', 'NULL_', 'TRUE_', 'DOMAIN_', 'linux_', 'and_', 'ZZZ'])

    def test_code_ranges(self):
        self.assertEqual(soapgen.expand_codes('1-3,5,"ZZZ",001-003', 'x'),
                         ['1', '2', '3', '5', 'ZZZ', '001', '002', '003'])


class Tables(unittest.TestCase):
    BINDING = 'key\tvalue\nname\tT\ncpp_namespace\tt\nbatch_prefix\tRegisterT\nbatches\t2\nareas\tMain Codes2\n'
    NAMESPACES = 'key\turi\nn\turn:n\n'
    TYPES_HEAD = 'batch\tkind\tname\tnamespace\txml_name\tbase\treg_options\tnew_options\tarea\n'
    MEMBERS_HEAD = 'class\tpos\tname\txml_name\ttype\tform\toccurs\twrapper\titem_name\tnamespace\n'

    def binding(self, types, members='', enums='', namespaces=None, defines=None, settings=''):
        # Rows without an area lie in the first one.
        types = ''.join(r + ('' if r.count('\t') >= 8 else '\tMain') + '\n' for r in types.splitlines())
        d = tempfile.mkdtemp()
        files = {'binding.tsv': self.BINDING + settings, 'namespaces.tsv': namespaces or self.NAMESPACES,
                 'types.tsv': self.TYPES_HEAD + types, 'members.tsv': self.MEMBERS_HEAD + members,
                 'enumerations.tsv': 'name\tcount\tcodes\n' + enums}
        for name, text in files.items():
            with open(os.path.join(d, name), 'w') as f:
                f.write(text)
        return soapgen.Binding(d, None, defines)

    def assertRefused(self, message, *args):
        with self.assertRaises(soapgen.GenError) as e:
            self.binding(*args)
        self.assertIn(message, str(e.exception))

    def test_a_valid_table(self):
        b = self.binding('1\tenum\tCodes\turn:codes\t\t\t\t\n1\tclass\tItem2\tn\tItem\t\t\t\n',
                         'Item2\t1\tText\t\tstring\ttext\t1\t\t\t\n'
                         'Item2\t2\tagency\t\tCodes\tattribute\t0..1\t\t\turn:codes\n',
                         'Codes\t3\t1-2,"NULL"\n')
        header = b.chunk_header('Main', 1, 'p/')
        self.assertIn('#include "p/TMain1.h"', b.area_header('Main', 'p/'))
        self.assertIn('enum class Codes : std::uint16_t {\n    _1, _2, NULL_,', header)
        self.assertIn('void Assignagency(Codes value);', header)
        self.assertIn('namespace t {', header)
        self.assertIn('enum class Codes : std::uint16_t;', b.forward())

    def test_areas(self):
        # A batch header of an element class includes the one that defines its base; a
        # source includes the batch headers of the classes it names, and only those.
        b = self.binding('1\tclass\tA\tn\t\t\t\t\tMain\n1\telement\tB\tn\t\tA\t\t\tCodes2\n'
                         '2\tclass\tC\tn\t\t\t\t\tCodes2\n2\tclass\tD\tn\t\t\t\t\tCodes2\n',
                         'D\t1\tAs\t\tA\telement\t0..1\t\t\t\n')
        self.assertIn('#include "p/TMain1.h"', b.chunk_header('Codes2', 1, 'p/'))
        self.assertNotIn('TCodes2', b.chunk_header('Main', 1, 'p/'))
        self.assertNotIn('TCodes2', b.area_header('Main', 'p/'))
        source = b.source('p/', 2)
        self.assertIn('#include "p/TCodes22.h"', source)
        self.assertIn('#include "p/TMain1.h"', source)
        self.assertNotIn('TCodes21.h', source)
        self.assertNotIn('TMain.h', source)
        self.assertRefused('lies in no area', '1\tclass\tA\tn\t\t\t\t\tElsewhere\n')

    def test_refusals(self):
        self.assertRefused('cannot be a C++ name', '1\tclass\tEOF\tn\t\t\t\t\n')
        self.assertRefused('must have XML name', '1\tclass\tItem2\tn\t\t\t\t\n')
        self.assertRefused('registration order', '2\tclass\tA\tn\t\t\t\t\n1\tclass\tB\tn\t\t\t\t\n')
        self.assertRefused('registered before its base',
                           '1\telement\tB\tn\t\tA\t\t\n1\tclass\tA\tn\t\t\t\t\n')
        self.assertRefused('registers the namespace',
                           '1\tenum\tCodes\turn:codes\t\t\t\t\n1\tclass\tItem\tn\t\t\t\t\n',
                           'Item\t1\tagency\t\tCodes\tattribute\t0..1\t\t\t\n', 'Codes\t1\t1\n')
        self.assertRefused('more than one external text', '1\tclass\tItem\tn\t\t\t\t\n',
                           'Item\t1\tName_\tName\tstring\telement\t0..1\t\t\tn\n')
        self.assertRefused('codes where 2 are stated', '1\tenum\tCodes\turn:codes\t\t\t\t\n', '',
                           'Codes\t2\t1-3\n')
        self.assertRefused('written without a wrapper',
                           '1\tclass\tA\tn\t\t\t\t\n1\tarray\tArr\tn\t\tA\t\t\n',
                           'A\t1\tItems\t\tArr\telement\t0..n\tyes\t\t\n')

    def test_attribute_form(self):
        # A code-list attribute registers its namespace either way; unqualified, its
        # descriptor says it is written without it.
        types = '1\tenum\tCodes\turn:codes\t\t\t\t\n1\tclass\tItem\tn\t\t\t\t\n'
        members = ('Item\t1\tText\t\tstring\ttext\t1\t\t\t\n'
                   'Item\t2\tagency\t\tCodes\tattribute\t0..1\t\t\turn:codes\n'
                   'Item\t3\tformat\t\tstring\tattribute\t0..1\t\t\t\n')
        enums = 'Codes\t1\t1\n'
        for settings, agency in (('', '&kAccess_Item_agency},'),
                                 ('attribute_form\tunqualified\n', '&kAccess_Item_agency, true},')):
            source = self.binding(types, members, enums, settings=settings).source('p/', 1)
            self.assertIn(agency, source)
            self.assertIn('&kAccess_Item_format},', source)
            self.assertIn('RegisterExternalPropName(Item::TypeInfo, QStringLiteral("agency"), '
                          'QStringLiteral("[Namespace=\\"urn:codes\\"]"));', source)
        self.assertRefused('neither qualified nor unqualified', types, members, enums, None, None,
                           'attribute_form\tlocal\n')

    def test_namespaces_take_build_settings(self):
        ns = 'key\turi\nn\t${Base}/XML/Order:2\n'
        b = self.binding('1\tclass\tItem\tn\t\t\t\t\n', namespaces=ns, defines={'Base': 'http://h.example'})
        self.assertEqual(b.by_name['Item']['uri'], 'http://h.example/XML/Order:2')
        self.assertRefused('no value for the setting Base', '1\tclass\tItem\tn\t\t\t\t\n', '', '', ns)


if __name__ == '__main__':
    unittest.main()
