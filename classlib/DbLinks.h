// The class library's data sources and data links: a data source joins a dataset to the
// links that follow it (controls, detail datasets); the dataset's data events reach every
// link of every data source. TMasterDataLink is the link a detail dataset keeps to its
// master: it reports when the master's linking fields change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "classlib/Component.h"
#include "classlib/DbTypes.h"

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner) : TComponent(owner) {}
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Raises "Circular datalinks are not allowed" when the dataset's masters lead back here.
  void SetDataSet(TDataSet* dataSet);
  // True when the dataset, or a master of it, takes its master from this data source.
  bool IsLinkedTo(TDataSet* dataSet) const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // The dataset's state, dsInactive without an enabled dataset.
  TDataSetState State() const { return state_; }

  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnStateChange;

  // For TDataSet: passes a data event on to the links.
  void DataEvent(TDataEvent event, intptr_t info);
  int MaxLinkBufferCount() const;
  // The dataset is being destroyed: forget it without calling it back.
  void DataSetGone();

 private:
  friend class TDataLink;
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  void NotifyLinks(TDataEvent event, intptr_t info);

  TDataSet* dataSet_ = nullptr;
  std::vector<TDataLink*> links_;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // Linked to an enabled data source whose dataset is open.
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  int BufferCount() const { return bufferCount_; }
  // A link that shows several records asks the dataset for that many buffers.
  void SetBufferCount(int count);

  // For TDataSource.
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

 private:
  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  int bufferCount_ = 1;
};

class TMasterDataLink : public TDataLink {
 public:
  // The detail dataset that owns the link.
  explicit TMasterDataLink(TDataSet* dataSet) : detail_(dataSet) {}

  TDataSet* DetailDataSet() const { return detail_; }
  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& names);
  // The master's fields named by FieldNames, while the link is active.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void(TMasterDataLink&)> OnMasterChange;
  std::function<void(TMasterDataLink&)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};
