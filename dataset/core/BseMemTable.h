// TMemTable: a cursor whose records live in memory, one TMemTableRecord per record, kept in a
// TCacheCollection ordered by bookmark. The library builds configuration trees and other
// small result sets with it, and the cached-update cursor keeps its change log in one: there
// each entry carries the bookmark of a record of the base cursor, the record's new image and
// what was done to it (its update kind), and ApplyLog sends the entries to the base.
#pragma once

#include <cstdint>
#include <memory>

#include "dataset/core/BseList.h"
#include "dataset/core/BseTable.h"
#include "dataset/core/FieldDesc.h"
#include "dataset/core/RecProps.h"

// A descriptor's length when it gives none (0), from its type and units.
uint16_t FieldLengthByType(const TFieldDesc& descriptor);

// What a change-log entry records about its record.
enum TUpdateKind : uint16_t {
  ukUnmodified = 0,
  ukModified = 1,
  ukInserted = 2,
  ukDeleted = 3,
};

// Bits of an update-kind mask: which records a cached-update cursor shows.
inline constexpr uint8_t kShowModified = 1;
inline constexpr uint8_t kShowInserted = 2;
inline constexpr uint8_t kShowDeleted = 4;
inline constexpr uint8_t kShowUnmodified = 8;

// Whether a record whose log entry has this kind is shown under mask.
bool IsKindShown(uint8_t mask, uint16_t kind);

class TMemTable;

// One record of a TMemTable: its 14-byte record properties, its image and its bookmark.
class TMemTableRecord : public TBapiListItem {
 public:
  // The bookmark buffer is zero-filled and takes a copy of bookmark when one is given; without
  // one the table numbers it (its first 32-bit word). The image is kept only when a record is
  // given and recordSize is not 0. The entry joins the collection in AfterConstruction.
  TMemTableRecord(TMemTable* table, uint16_t bookmarkSize, uint16_t recordSize,
                  const void* bookmark, const void* record, TQueltCollection* collection);
  // Joins the collection (sorted by bookmark), then takes the count as its physical record
  // number.
  void AfterConstruction() override;

  TRecProps& Props() { return props_; }
  const TRecProps& Props() const { return props_; }
  uint16_t Kind() const { return props_.UpdateKind; }
  void SetKind(TUpdateKind kind) { props_.UpdateKind = kind; }

  // nullptr when the entry has no image.
  const uint8_t* Image() const { return image_.get(); }
  uint16_t ImageSize() const { return imageSize_; }
  // Copies size bytes of record into the image, which is made (or remade) that size.
  void SetImage(const void* record, uint16_t size);

  const uint8_t* Bookmark() const { return bookmark_.get(); }
  uint8_t* Bookmark() { return bookmark_.get(); }
  uint16_t BookmarkSize() const { return bookmarkSize_; }

  bool Applied() const { return applied_; }
  void SetApplied(bool applied) { applied_ = applied; }

 private:
  TRecProps props_ = {};
  std::unique_ptr<uint8_t[]> image_;
  uint16_t imageSize_ = 0;
  std::unique_ptr<uint8_t[]> bookmark_;
  uint16_t bookmarkSize_;
  bool applied_ = false;
};

// The entries of a TMemTable, in the order of their bookmarks as the table compares them.
class TCacheCollection : public TSortedCollection {
 public:
  explicit TCacheCollection(TMemTable* table) : table_(table) {}

  TMemTable* Table() const { return table_; }
  TMemTableRecord* Entry(int index) const { return static_cast<TMemTableRecord*>(At(index)); }

  // An entry's key is its bookmark.
  const void* KeyOf(TObject* item) const override;
  // The table's bookmark comparison; one the table cannot compare sorts after the other.
  int Compare(const void* key1, const void* key2) const override;

 private:
  TMemTable* table_;
};

class TMemTable : public TBaseTable {
 public:
  // descriptors holds fieldCount descriptors; each is completed in place (a length of 0 by
  // FieldLengthByType, the offset by the running total, whatever was given). baseCursor, when
  // given, is the cursor whose bookmarks the entries carry. A bookmark size of 0 means 4.
  TMemTable(TBapiListItem* owner, TBaseTable* baseCursor, TFieldDesc* descriptors,
            uint16_t bookmarkSize, uint16_t fieldCount, const char* fileName,
            TQueltCollection* collection);
  // The cursor base, then the fields from the descriptors and the record size.
  void AfterConstruction() override;

  uint16_t GetBookmarkSize() override;                                   // 16
  void CreateHook() override;                                            // 19
  void DestroyHook() override;                                           // 20
  void EngineFirst() override;                                           // 21
  void EngineLast() override;                                            // 22
  void EngineNext() override;                                            // 23
  void EnginePrior() override;                                           // 24
  void ConvertFieldIn(uint16_t localType, uint16_t localSize, int16_t storedScale,
                      uint16_t storedLength, const void* stored, void* destination,
                      bool& blank) override;                             // 25
  void ConvertFieldOut(uint16_t localType, uint16_t localSize, int16_t storedScale,
                       uint16_t storedLength, const void* source, void* stored) override;  // 26
  void GetBookmark(void* bookmark) override;                             // 46
  void SetToBookmark(const void* bookmark) override;                     // 47
  void SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) override;  // 48
  void CompareBookmarks(const void* first, const void* second, int16_t& result) override;  // 50
  void AfterFetch(TRecProps* props) override;                            // 53
  void GetRecord(int32_t lock, void* record, TRecProps* props) override;  // 57
  void InsertRecord(int32_t lock, void* record) override;                // 70
  void AppendRecord(void* record) override;                              // 71
  void ModifyRecord(void* record, bool releaseLock) override;            // 72
  void DeleteRecord(void* record) override;                              // 73
  // 74: the current entry is no longer marked deleted.
  void ClearDeletedFlag() override;
  void GetSeqNo(uint32_t& seqNo) override;                               // 77
  void SetToSeqNo(uint32_t seqNo) override;                              // 78
  void GetRecordCount(uint32_t& count) override;                         // 80
  // 103: every entry freed; the table is unpositioned.
  void EmptyTableExclusive() override;

  // The change-log operations (slots 136-141).
  // 136: whether the current entry (cached) or a record without one is shown under mask.
  virtual bool IsKindVisible(uint8_t mask, bool cached);
  // 137: a new entry with the bookmark (numbered by the table when nullptr) and the record's
  // image; it becomes the current entry.
  virtual void AddEntry(const void* record, const void* bookmark);
  // 138: the entry of the bookmark (made when missing; the current entry when bookmark is
  // nullptr) takes the record as its image and is marked modified.
  virtual void LogModify(const void* record, const void* bookmark);
  // 139: as 138, but the entry is marked deleted; an existing image is kept.
  virtual void LogDelete(const void* record, const void* bookmark);
  // 140: sends every entry not yet applied to the base cursor, the newest first. An entry the
  // base refuses stays unapplied and the walk goes on; the first refusal is raised at the end.
  virtual void ApplyLog();
  // 141: frees every entry, the last first.
  virtual void CommitLog();

  // SetToBookmark without the exception: false, and the table left where it was, when no
  // entry (inserted ones aside) has the bookmark. The cached-update cursor asks this for
  // every record it fetches, most of which have no entry.
  bool SeekBookmark(const void* bookmark);

  // For the cached-update cursor and tests.
  TBaseTable* BaseCursor() const { return base_; }
  TCacheCollection& Entries() { return *entries_; }
  int Count() const { return entries_ ? entries_->Count() : 0; }
  TMemTableRecord* CurrentEntry() const { return current_; }
  int32_t Position() const { return position_; }
  // The bytes an entry's image holds: a record buffer of the base cursor, whose records the
  // images are, or else of this table.
  uint16_t ImageSize();
  // A bookmark number no entry of this table has had.
  uint32_t NewBookmarkNumber();
  // Keeps NewBookmarkNumber above a number given from outside.
  void NoteBookmarkNumber(uint32_t number);

 private:
  TMemTableRecord* RequireCurrent() const;
  TMemTableRecord* NewEntry(const void* record, const void* bookmark);
  // The entry of bookmark, made from record when there is none; it becomes current.
  TMemTableRecord* FindOrAdd(const void* record, const void* bookmark);
  void MakeCurrent(TMemTableRecord* entry);
  void Unposition();
  void FreeEntry(TMemTableRecord* entry);
  // The first entry of the bookmark that is not an inserted one, or nullptr.
  TMemTableRecord* FindBookmark(const void* bookmark);
  // Whether the entry at index sorts between its neighbours.
  bool InOrderAt(int index) const;

  TBaseTable* base_;
  TFieldDesc* pendingDescriptors_;  // the constructor's descriptors until AfterConstruction
  uint16_t pendingFieldCount_;
  uint16_t bookmarkSize_;
  TObjectPtr<TCacheCollection> entries_;
  int32_t position_ = 0;  // 1-based, 0 none
  TMemTableRecord* current_ = nullptr;
  // After a delete the position names the record that followed the deleted one, which the
  // next move forward fetches without stepping.
  bool afterDelete_ = false;
  uint32_t lastBookmark_ = 0;
  // The entries stand in bookmark order, so a bookmark is found by halving. An insert at
  // the cursor's position may break the order; seeks then walk the entries until the table
  // is empty again.
  bool ordered_ = true;
};
