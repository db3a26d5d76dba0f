// The language tables compiled into the program. Their line ends are written as escapes, so that no
// checkout setting changes a byte: every byte enters the digests that name packs and layouts.
#include "engine/language/language_config.h"

// clang-format off
// The comment lines every table of exceptions begins with, and every keep table.
#define EXCEPTIONS_HEAD(game) \
  "# Exceptions of " game ": the texts whose translation is not the European text of the same identifier.\r\n" \
  "# The first row pins the European ROM the table was measured on: \"rom\", a tab and the ROM's SHA-1. A pack is\r\n" \
  "# extracted only from that ROM.\r\n" \
  "# Every other row has four fields separated by tabs:\r\n" \
  "#   texts: text identifiers TX_GGII as four hexadecimal digits, or ranges first-last, separated by spaces;\r\n" \
  "#   languages: \"all\" (en-eu, fr, de, it, es) or language codes separated by commas;\r\n" \
  "#   source: \"english\" (the US English stays), \"eu:TX_\" and an identifier (the European text of that\r\n" \
  "#     identifier), \"rule:\" and a rule's name (the European text of the same identifier adapted to the US\r\n" \
  "#     code by that rule) or \"own:\" and a key (the program's own text of that key);\r\n" \
  "#   why: the reason, for people.\r\n" \
  "# No two rows name the same text for the same language. Only identifiers are stored: the texts stay in the\r\n" \
  "# player's ROMs.\r\n" \
  "# texts\tlanguages\tsource\twhy\r\n"

// The game name must be passed as a string literal, since the head is built by the compiler
// joining neighbouring literals. The macro has no semicolon, so a table's rows follow it directly
// and the whole becomes one array. Each line ends with an escaped carriage return and line feed,
// and a line of the head that lost its "#" would become a row. A changed word here alters the
// bytes of all five keep tables, and with them the digests.
#define KEEP_HEAD(game) \
  "# Kept texts of " game ": the texts the compact text leaves as the game lays them out, beyond the pages its\r\n" \
  "# rules keep by themselves (a choice, a secret, a call, the piece of heart, lines aligned with spaces, a\r\n" \
  "# single box).\r\n" \
  "# A row has three fields separated by tabs: the texts, one to 16 identifiers TX_GGII as four hexadecimal\r\n" \
  "# digits or ranges first-last, separated by spaces; the languages, \"all\" or codes separated by commas; and\r\n" \
  "# why, for people.\r\n" \
  "# Only identifiers are stored: the texts stay in the player's ROMs.\r\n" \
  "# texts\tlanguages\twhy\r\n"

// A text may appear in several rows as long as their languages differ: 2f10-2f12 takes rule:lead
// for de and rule:end-at-pos for es. The row of 302e makes that text take the European TX_302f in
// all five languages, while the row of 0034 leaves fr out. The keys after "own:" must match
// kestrin_language_own_texts in key and language; 2413 and 2433 share the one text rounds-cleared.
// A doubled backslash puts a single one into the table, so \\num1 is read there as \num1, while \t
// is a real tab between fields.
const char kestrin_language_exceptions_ages[] =
    EXCEPTIONS_HEAD("Oracle of Ages")
    "rom\t9f2dff3c46406839f839a8d535353dfc1e3e8670\r\n"
    "0a53\tall\teu:TX_0a51\tthe European ROM gives the identifier to a secret's text and keeps this one at TX_0a51 and others\r\n"
    "302e\tall\teu:TX_302f\tthe European ROM gives the identifier to another text in four languages; TX_302f holds this one in all five\r\n"
    "0034\ten-eu,de,it,es\trule:number-as-more\tthe Ring Box: the European text shows a count of rings (\\num1) the US code does not set\r\n"
    "0023 0048 2106 2205 2f01 2f10-2f12 4509 450a\tde\trule:lead\tthe box placed (\\pos) or a sound played (\\sfx) at the start otherwise\r\n"
    "2106 2205 24d2\tes\trule:lead\tthe box placed (\\pos) or a sound played (\\sfx) at the start otherwise\r\n"
    "0116 3150 3152\tde\trule:us-call\tanother text called (\\call) than the US one\r\n"
    "0e02-0e04 0e1b-0e1d 0e22-0e25 0e29 0e2a\tde\trule:shop-price\tthe German shops print their prices and their choice themselves\r\n"
    "2815\tde\trule:end-at-pos\tthe next text's words follow a \\pos, where the European code ends a text\r\n"
    "2f0c\tit,es\trule:end-at-pos\tthe next text's words follow a \\pos, where the European code ends a text\r\n"
    "2803 2f10-2f12\tes\trule:end-at-pos\tthe next text's words follow a \\pos, where the European code ends a text\r\n"
    "2493\tit\trule:join-next\tthe text ends where the US one runs on into the next\r\n"
    "2413 2433\tfr\town:rounds-cleared\tthe European text says every round was passed and leaves the count (\\num1) out: a player who cleared fewer would read he cleared them all\r\n"
    "4d28\tfr\town:biggoron-forge\tthe European text says an old Goron can forge Biggoron's Swords, where the US says any old Goron cannot\r\n"
    "5516\tfr\town:fairy-note\tthe European title makes the note Tingle's to the Great Fairy, where it is the Great Fairy's to Tingle\r\n"
    "4b02\tall\trule:option-numbers\tthe last choice is another sum than the US code's\r\n"
    "570f\tes\trule:symbols\tone more note (\\sym) in the song\r\n";

// The digest in the rom row belongs to this game's European ROM and differs from the one in the
// ages table. Identifiers are per game too, so a row cannot be copied from one table to the other
// on its number alone. The row of 2e0d names the same identifier as text and as source. The row of
// 0400 and 2d00 leaves out en-eu, and the one of 0b4d, 0b4e and 0b50 does not cover 0b4f. No row
// here has an "own:" source.
const char kestrin_language_exceptions_seasons[] =
    EXCEPTIONS_HEAD("Oracle of Seasons")
    "rom\t360b9408e569ba826212eac1ebea1b09573cb48c\r\n"
    "0400 2d00\tfr,de,it,es\teu:TX_0900\tempty texts of groups the European ROM leaves out of four languages; TX_0900 is empty in all five\r\n"
    "2e0d\tall\teu:TX_2e0d\trewritten in the European ROM, as TX_2c00 is, which every language serves: the two agree\r\n"
    "0034\ten-eu,de,it,es\trule:number-as-more\tthe Ring Box: the European text shows a count of rings (\\num1) the US code does not set\r\n"
    "0b4d 0b4e 0b50\tfr,de,it,es\trule:lead\tthe box placed (\\pos) after a sound, where the US code reads it first; the European English is the US text\r\n"
    "0064\tde\trule:lead\tthe box placed (\\pos) at the start, where the US text has none\r\n";

// The escapes inside a text are written with two backslashes so that they reach the table as
// characters and are decoded only when the text is encoded. With a single one the compiler would
// act first: \n would end the row in the middle of its text, and \x would take in every
// hexadecimal digit after it. \\x0c\\x08 thus stands for two bytes, a command and its parameter.
// Accented letters are typed as they are, so the file has to stay UTF-8. "forger la grande" fills
// a line exactly with its sixteen characters.
const char kestrin_language_own_texts[] =
    "# The program's own texts: its own, unofficial translations of the US texts that the European ROMs have no\r\n"
    "# translation of (or one that says otherwise than the US text), written in the game's register. The tables of\r\n"
    "# exceptions say which texts take them (a source \"own:\" and the key).\r\n"
    "# A row has three fields separated by tabs: a key, a language code and the text, which runs to the line's end.\r\n"
    "# A text is written with the font's letters (UTF-8) and escapes: \\n breaks the line, \\stop ends a box,\r\n"
    "# \\col(01) sets a colour (two hexadecimal digits), \\\\ is a backslash and \\x0c any byte but 0 (a command with\r\n"
    "# its parameter is two of them).\r\n"
    "# A line holds sixteen characters at most.\r\n"
    "# key\tlanguage\ttext\r\n"
    "rounds-cleared\tfr\t\\x0e\\xc7Tu as passé \\x0c\\x08\\nrounds sur 8!\\nBien joué!\\nTu es presque\\naussi bon que\\nmoi!\\nVoici ton prix!\r\n"
    "biggoron-forge\tfr\tCe n'est pas\\nn'importe quel\\nGoron qui peut\\nforger la grande\\stop\\n\\col(01)Epée Biggoron\\col(00)\\nà deux mains!\\nIl paraît qu'il\\nexiste un Goron\\nde la taille\\nd'une montagne\\nen \\col(03)Holodrum\\col(00)...\\nC'est vrai?\\n  \\x0c\\x10Oui \\x0c\\x10Non\r\n"
    "fairy-note\tfr\t\\x0c\\x38Note de la\\n\\col(03)Grande Fée\\col(00)\\npour \\col(03)Tingle\\col(00)\r\n";

// Row order matters: for 4309 in French the first row turns Graines into Noix, and the next one
// then corrects planté la in the text that results. Phrases are compared byte for byte, so Graines
// does not match graines, and a phrase with \\n matches only where the text breaks its line at
// that very place. The \t before a phrase is the separator: "\tuna o due" holds the phrase "una o
// due". One malformed row makes the load fail for both games, and an encoded phrase may have 127
// bytes at most.
const char kestrin_language_corrections[] =
    "# Corrections: mistakes of the official European translations, corrected when a language pack is extracted.\r\n"
    "# A row has six fields separated by tabs: the game (\"ages\" or \"seasons\"); the texts, one to 16 identifiers\r\n"
    "# or ranges first-last separated by spaces; the languages, \"all\" or codes separated by commas; the word or\r\n"
    "# phrase as the text writes it; what it should be; and why, for people (it may be missing). The phrases are\r\n"
    "# written as the own texts are (\\n, \\stop, \\col(01), \\\\, \\x0c and the font's letters).\r\n"
    "# A phrase may run over a line break or a colour, and its correction may break the line again.\r\n"
    "# Every occurrence in a named text is replaced, as a whole word where the phrase starts or ends with a letter;\r\n"
    "# the rows apply in their order, each to the text the rows before it left.\r\n"
    "# A corrected text must still fit its lines and carry the US text's commands, else it stays as it was.\r\n"
    "# Only the words and their correction are stored: the texts stay in the player's ROMs.\r\n"
    "# An item's name follows the inventory (the item list, TX_09xx), a place's name the one most of the language's\r\n"
    "# texts give.\r\n"
    "# The full list has 92 rows, and a why names a row by its number there. 12 of them are written here: the\r\n"
    "# other rows' words come from the European texts, which the program never carries, and no row is made up.\r\n"
    "# game\ttexts\tlanguages\tfrom\tto\twhy\r\n"
    "ages\t2f10-2f12\tes\tOnox\tVeran\tVire serves Veran in Ages, and the Spanish names Onox, the villain of Seasons, as the one someone tries to stop\r\n"
    "ages\t3104\tit\tuna o due\tdue o tre\tthe Goron shops must be visited at least two or three times each, the US says, not once or twice\r\n"
    "ages\t4309 430d\tfr\tGraines\tNoix\tthe Gasha Nuts are meant (the Noix Gasha of the other French texts), not the seeds planted\r\n"
    "ages\t4309\tfr\tplanté la\tplantée la\tthe participle agrees with la graine\r\n"
    "ages\t430c\tfr\tforce des\\n\\col(01)Graines\tforce des\\n\\col(01)Noix\twhat new places and secret stairways improve is the Gasha Nuts, the US says, not the seeds planted\r\n"
    "ages\t0046 1e04\tde\tArkanum-\\nKerne\tMystische\\nKerne\tthe Mystical Seeds are the Mystische Kerne of the Maku Tree's texts (TX_3202, TX_320c); the Arkanum-Kerne are the Mystery Seeds\r\n"
    "ages\t1e06\tde\tall die \\col(01)Arkanum-\\nKerne\\col(00), die Sie\\ngesammelt haben!\tall die \\col(01)Mysti-\\nschen Kerne\\col(00),\\ndie Sie gesam-\\nmelt haben!\tas row 26\r\n"
    "ages\t0071\tde\tHarfe der Zeit\tHarfe der\\nZeiten\tthe Harp of Ages is the Harfe der Zeiten in the inventory and the other German texts\r\n"
    "ages\t541e\tfr\t1/2 dégâts\tAucun dégât\tthe Green Holy Ring cancels the damage of an electric shock (the code sets it to zero); the US English is wrong here and right in the ring list (TX_309e), and the other languages say no damage in both\r\n"
    "ages\t3448\tfr\tRoi des\\col(00)\\nZora\tRoi des\\nZora\\col(00)\tthe name's colour ends inside it\r\n"
    "ages\t094d\ten-eu\tRock Sirloin\tRock Brisket\tthe inventory names the Rock Brisket (TREASURE_ROCK_BRISKET) Rock Sirloin, where the text that gives it and the Goron's texts say Rock Brisket; TX_24a1, a hungry Goron naming foods, keeps both\r\n"
    "seasons\t4c11 4c12\ten-eu\tundertand\tunderstand\ta misspelling the US text has too\r\n";

// The first row leaves out 4d24, which lies between its single identifier and its range, so that
// text is not kept by this table. The first two rows hold for all languages, the last for en and
// en-eu only, because its reason is how an English compound is broken; a translation under the
// same identifier has other words.
const char kestrin_vwf_keep_ages[] =
    KEEP_HEAD("Oracle of Ages")
    "4d23 4d25-4d26\tall\tthe Deku Scrubs' song, sung on lines of its own before the rest of the box\r\n"
    "570f\tall\ta song, a verse a line\r\n"
    "0a09\ten,en-eu\ta compound broken at a line's end, neither of whose parts the language writes alone: laid out, it would lose its hyphen\r\n";

// The why of the last row points to the row above it, so a row put between the two, or a new
// order, would make it explain the wrong thing. That row is separate because it names another text
// for another language: 4e10 is kept in the two Englishes and 2807 in French alone.
const char kestrin_vwf_keep_seasons[] =
    KEEP_HEAD("Oracle of Seasons")
    "2702 3e12 4c4a 520a\tall\ta song, a verse a line\r\n"
    "4e10\ten,en-eu\ta word broken at a line's end by its syllables, one of whose parts the language writes alone and never the word whole: laid out, it would keep its hyphen\r\n"
    "2807\tfr\tas the row before\r\n";

// These are the identifiers of kestrin_vwf_keep_ages, because the texts are that game's own, but
// each row names en alone: a fan game's texts are laid out in its English only. The two tables are
// separate strings, so a change to a shared text's row has to be made in both, and in
// kestrin_vwf_keep_kinomi for the two songs.
const char kestrin_vwf_keep_moonrise[] =
    KEEP_HEAD("Moonrise Regalia")
    "4d23 4d25-4d26\ten\tthe Deku Scrubs' song, Ages' own text, sung on lines of its own before the rest of the box\r\n"
    "570f\ten\ta song, a verse a line, Ages' own text\r\n"
    "0a09\ten\ta compound broken at a line's end, Ages' own text, neither of whose parts the language writes alone: laid out, it would lose its hyphen\r\n";

// The songs 2702, 4c4a and 520a and the broken word 4e10 are also in kestrin_vwf_keep_seasons,
// here for en alone. The song 3e12 of that table is not named here, and neither is its French row.
// The sign 2e08 is this table's own: its arrows belong to the lines they stand on, and running the
// lines together would part them from their directions.
const char kestrin_vwf_keep_temple[] =
    KEEP_HEAD("Temple of Seasons")
    "2702 4c4a 520a\ten\ta song, a verse a line, Seasons' own text\r\n"
    "2e08\ten\ta sign, each direction an arrow and lines of its own\r\n"
    "4e10\ten\ta word broken at a line's end by its syllables, one of whose parts the language writes alone and never the word whole: laid out, it would keep its hyphen\r\n";

// The two song rows repeat those of kestrin_vwf_keep_ages for en, while that table's 0a09 is not
// named here. The credits 2e1b and the broken words in 0611 and 1d06 are named in this table
// alone. In those two a hyphen stands only for the line's end, and a new layout that joined the
// lines would leave it in the middle of a word.
const char kestrin_vwf_keep_kinomi[] =
    KEEP_HEAD("Gifts of Kinomi")
    "4d23 4d25-4d26\ten\tthe Deku Scrubs' song, Ages' own text, sung on lines of its own before the rest of the box\r\n"
    "570f\ten\ta song, a verse a line, Ages' own text\r\n"
    "2e1b\ten\tthe credits, the game's title on a line of its own\r\n"
    "0611 1d06\ten\ta word broken at a line's end by its syllables, one of whose parts the language writes alone and never the word whole: laid out, it would keep its hyphen\r\n";

// clang-format on

#undef EXCEPTIONS_HEAD
#undef KEEP_HEAD
