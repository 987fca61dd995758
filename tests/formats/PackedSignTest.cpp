// Every layer that reads packed decimal keeps its own rule for the sign nibble and its own
// answer to a digit nibble above 9, while all of them share one codec: one table holds what
// each layer reads for the signs F, D, B and C.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "binding/BtrErrs.h"
#include "classlib/SysUtils.h"
#include "dataset/btrieve/BtrConv.h"
#include "engines/btrieve/BtrApi.h"
#include "engines/btrieve/KeyCodec.h"
#include "engines/sql/FieldCodec.h"
#include "recfiles/FieldInfo.h"
#include "recfiles/MVFileStructure.h"

namespace {

// The record-file layer's packed field.
double ThroughRecordFile(const std::string& image) {
  static TMVFileStructure layout;
  auto field = AddPacDecField(layout, "Amount", 0, 4, 0, 1, static_cast<int32_t>(image.size()));
  field->Value = image;
  return field->GetAsFloat();
}

// The dataset library's type map; a read that stores nothing leaves 99.
double ThroughTypeMap(const std::string& image) {
  double value = 99;
  int16_t blank = 0;
  ReadBtrieveValue(btrieve::kDecimal, static_cast<uint16_t>(image.size()), 0, blank, &value,
                   image.data(), sizeof value);
  return value;
}

// The SQL engine's field codec, as a column's value.
struct SqlValue {
  int type = SQLITE_NULL;
  double number = 0;
};

SqlValue ThroughSqlEngine(const std::string& image) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(db, sqlite3_close);
  const auto field = [](sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(argv[0]));
    const auto n = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    const sqlengine::FieldShape shape{btrieve::kDecimal, static_cast<uint16_t>(n), 0};
    sqlengine::ResultField(ctx, shape, bytes, n);
  };
  EXPECT_EQ(sqlite3_create_function(db, "packed_field", 1, SQLITE_UTF8, nullptr, field, nullptr,
                                    nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT packed_field(?)", -1, &statement, nullptr), SQLITE_OK);
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> finalizer(statement,
                                                                        sqlite3_finalize);
  sqlite3_bind_blob(statement, 1, image.data(), static_cast<int>(image.size()), SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
  return {sqlite3_column_type(statement, 0), sqlite3_column_double(statement, 0)};
}

// The record engine's key order: +1 when the value sorts above a positive zero, -1 below.
int ThroughKeyOrder(const std::string& image) {
  btrieve::SegmentSpec segment;
  segment.length = static_cast<uint16_t>(image.size());
  segment.flags = btrieve::kKeyExtendedType;
  segment.extType = btrieve::kDecimal;
  const std::string zero(image.size() - 1, '\0');
  std::string valueKey, zeroKey;
  btrieve::AppendSegmentImage(segment, reinterpret_cast<const uint8_t*>(image.data()), valueKey);
  btrieve::AppendSegmentImage(segment,
                              reinterpret_cast<const uint8_t*>((zero + '\x0F').data()), zeroKey);
  return valueKey > zeroKey ? +1 : valueKey < zeroKey ? -1 : 0;
}

std::string Image(uint8_t sign) {
  return std::string{'\x12', static_cast<char>(0x30 | sign)};  // the digits 123
}

TEST(PackedSign, EachLayerReadsTheSignNibblesByItsOwnRule) {
  const struct {
    uint8_t sign;
    int recordFile;  // every sign but F is negative
    int typeMap;     // D alone is negative
    int sqlEngine;   // D and B are negative
    int keyOrder;    // D and B sort below zero
  } cases[] = {
      {0x0F, +1, +1, +1, +1},
      {0x0D, -1, -1, -1, -1},
      {0x0B, -1, +1, -1, -1},
      {0x0C, -1, +1, +1, +1},
  };
  for (const auto& c : cases) {
    const std::string image = Image(c.sign);
    EXPECT_EQ(ThroughRecordFile(image), 123.0 * c.recordFile) << "sign " << int{c.sign};
    EXPECT_EQ(ThroughTypeMap(image), 123.0 * c.typeMap) << "sign " << int{c.sign};
    const SqlValue sql = ThroughSqlEngine(image);
    EXPECT_EQ(sql.type, SQLITE_INTEGER) << "sign " << int{c.sign};
    EXPECT_EQ(sql.number, 123.0 * c.sqlEngine) << "sign " << int{c.sign};
    EXPECT_EQ(ThroughKeyOrder(image), c.keyOrder) << "sign " << int{c.sign};
  }
}

TEST(PackedSign, EachLayerAnswersABadDigitInItsOwnWay) {
  const std::string image{'\x1A', '\x3F'};
  try {
    ThroughRecordFile(image);
    ADD_FAILURE() << "the record-file layer read a bad digit";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message(), "The field Amount holds an invalid packed decimal value.");
  }

  try {
    ThroughTypeMap(image);
    ADD_FAILURE() << "the type map read a bad digit";
  } catch (const EBtrieveEngineError& e) {
    EXPECT_EQ(e.Status(), kConversionFailedStatus);
  }
  BtrFieldFlags.Read = true;  // the configuration that zero-fills what it cannot read
  EXPECT_EQ(ThroughTypeMap(image), 0.0);
  BtrFieldFlags.Read = false;

  EXPECT_EQ(ThroughSqlEngine(image).type, SQLITE_BLOB) << "the bytes stand as they are";
}

}  // namespace
