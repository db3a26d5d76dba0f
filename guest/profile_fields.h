// Every field of the guest table set, slot by slot, by the name the facts file gives it.
//
// The list follows the record's declaration order and covers it byte for byte (a compile-time check refuses a
// gap a field could hide in, a test compares it with the record's declarations), so whatever walks the table set
// by name (the features' lists, the facts file's test, --diagnostics) sees every field. An array's slots are
// listed one by one as "name[i]"; the item codes are one entry.
#pragma once

#include <cstdint>
#include <span>

struct kestrin_guest_table_set;

enum kestrin_table_field_kind : uint8_t {
  kestrin_field_code,      // a guest address: a routine of the game
  kestrin_field_variable,  // a guest address: work RAM or high RAM
  kestrin_field_data,      // a guest address: a ROM location
  kestrin_field_range,     // a kestrin_guest_range
  kestrin_field_span,      // a kestrin_guest_span
  kestrin_field_number,    // a small constant of `size` bytes; `none` means none
  kestrin_field_names,     // a pointer to a name array; none when null
  kestrin_field_codes,     // the item codes, none when the first is
};

struct kestrin_table_field {
  const char *name;
  uint16_t offset;  // in the record
  uint8_t size;     // bytes
  uint8_t kind;     // kestrin_table_field_kind
  uint32_t none;    // numbers: the value that means none
};

// Every field, in the record's order.
std::span<const kestrin_table_field> kestrin_table_fields();
// The field of that name; none for a name that is not a field.
const kestrin_table_field *kestrin_table_field_find(const char *name);
// Whether the field holds a value in these tables.
bool kestrin_table_field_present(const kestrin_guest_table_set &tables, const kestrin_table_field &field);
// A guest address's or a number's value (absent ones too); 0 for the other kinds.
uint32_t kestrin_table_field_value(const kestrin_guest_table_set &tables, const kestrin_table_field &field);
// Whether the field is one guest address (code, variable or data).
constexpr bool kestrin_table_field_is_address(const kestrin_table_field &field) {
  return field.kind <= kestrin_field_data;
}
