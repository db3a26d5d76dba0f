// The language tables compiled into the program, each one text: rows a line, fields separated by tabs, lines
// ending with a carriage return and a line feed, comment lines beginning "#". Their whole text (comments and
// line ends included) enters the digests that name language packs and text layouts, so any change of a byte
// makes packs and layouts be made again.
#pragma once

// The tables of exceptions of Oracle of Ages and Oracle of Seasons: where a text's translation comes from when
// it is not the European text of the same identifier.
extern const char kestrin_language_exceptions_ages[];
extern const char kestrin_language_exceptions_seasons[];

// The program's own texts, rows of key, language and text.
extern const char kestrin_language_own_texts[];

// The corrections of the European translations, rows of game, texts, languages, from, to and why.
extern const char kestrin_language_corrections[];

// The texts the compact text keeps as the game lays them out, one table per known ROM kind 1 to 5 (Oracle of
// Ages, Oracle of Seasons, Moonrise Regalia, Temple of Seasons, Gifts of Kinomi).
extern const char kestrin_vwf_keep_ages[];
extern const char kestrin_vwf_keep_seasons[];
extern const char kestrin_vwf_keep_moonrise[];
extern const char kestrin_vwf_keep_temple[];
extern const char kestrin_vwf_keep_kinomi[];
