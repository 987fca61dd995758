/*
 * Wires datasets, data sources and links together. A dataset's data events reach
 * TDataSource::DataEvent, which recomputes its state on deUpdateState and passes every event on to
 * its links by index. Each TDataLink turns events into virtual callbacks; apart from state
 * updates, it does so only while active. A link joins or leaves a source through SetDataSource,
 * which calls the source's private AddLink and RemoveLink, and any change of links or buffer
 * counts asks the dataset to UpdateBufferCount. TMasterDataLink looks up its linking fields when
 * it becomes active and reports master changes to the detail's handlers.
 */
#include "classlib/DbLinks.h"

#include <algorithm>

#include "classlib/Db.h"

TDataSource::~TDataSource() {
  while (!links_.empty()) links_.back()->SetDataSource(nullptr);
  if (dataSet_) dataSet_->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // The cycle check runs before the old dataset is detached, so a refused call leaves the source
  // unchanged.
  if (IsLinkedTo(dataSet)) DatabaseError(dbmsg::CircularDataLink, this);
  if (dataSet_) dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AddDataSource(this);
  // With a null dataset this still runs, and it moves state_ to dsInactive so the links go
  // inactive.
  DataEvent(deUpdateState, 0);
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  // Follows the chain dataset, its data source, that source's dataset. For example, if detail D
  // takes its master from this source, IsLinkedTo(D) is true, so giving this source D would make D
  // its own master. The walk ends at a dataset that has no data source.
  while (dataSet) {
    TDataSource* source = dataSet->GetDataSource();
    if (!source) break;
    if (source == this) return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::DataSetGone() {
  dataSet_ = nullptr;
  state_ = dsInactive;
  // A copy, because UpdateState calls ActiveChanged overrides that may add or remove links;
  // RemoveDataSource is not called, since the dataset is going away.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  DataEvent(deUpdateState, 0);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // State updates are handled even when disabled: disabling makes the state dsInactive.
  // OnStateChange fires only on a real change, and only after the links have been told.
  if (event == deUpdateState) {
    const TDataSetState state = (enabled_ && dataSet_) ? dataSet_->State() : dsInactive;
    if (state == state_) {
      NotifyLinks(event, info);
      return;
    }
    state_ = state;
    NotifyLinks(event, info);
    if (OnStateChange) OnStateChange(*this);
    return;
  }
  // Every other event is dropped while the source is disabled.
  if (!enabled_) return;
  NotifyLinks(event, info);
  if (event == deFieldChange || event == deRecordChange || event == deDataSetChange ||
      event == deDataSetScroll) {
    if (OnDataChange)
      OnDataChange(*this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
  }
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
  // By index, without a copy (see TDataSet::DataEvent).
  for (size_t i = 0; i < links_.size(); ++i) links_[i]->DataEvent(event, info);
}

int TDataSource::MaxLinkBufferCount() const {
  // Starts at 1, so a source without links still asks for one buffer.
  int count = 1;
  for (const TDataLink* link : links_) count = std::max(count, link->BufferCount());
  return count;
}

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  if (dataSet_) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataSet_) dataSet_->UpdateBufferCount();
}

TDataLink::~TDataLink() {
  if (dataSource_) dataSource_->RemoveLink(this);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_) dataSource_->RemoveLink(this);
  dataSource_ = source;
  if (dataSource_) dataSource_->AddLink(this);
  UpdateState();
}

void TDataLink::SetBufferCount(int count) {
  // Counts below 1 are ignored.
  if (count < 1 || count == bufferCount_) return;
  bufferCount_ = count;
  if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
}

void TDataLink::UpdateState() {
  // Active needs an enabled source whose state is not dsInactive; ActiveChanged runs before
  // EditingChanged is considered.
  const bool active = dataSource_ && dataSource_->Enabled() && dataSource_->State() != dsInactive;
  if (active != active_) {
    active_ = active;
    ActiveChanged();
  }
  const bool editing = active_ && (dataSource_->State() == dsEdit || dataSource_->State() == dsInsert ||
                                   dataSource_->State() == dsSetKey);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // While inactive, only deUpdateState gets through.
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange: RecordChanged(reinterpret_cast<TField*>(info)); break;
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(static_cast<int>(info)); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateData(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    default: break;
  }
}

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == fieldNames_) return;
  fieldNames_ = names;
  // Calls ActiveChanged directly, so the field list is looked up again even when the active state
  // has not changed.
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(fields_, fieldNames_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  // No handler runs while the detail is closed or being destroyed. An active master with linking
  // fields reports a change; anything else reports a disable.
  if (!detail_->Active() || (detail_->ComponentState() & csDestroying)) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // Ignored while the master is in dsSetKey, while the detail is closed, or when there are no
  // linking fields. A change of one field matters only if it is a linking field; a null field
  // always reports.
  if (DataSource()->State() == dsSetKey || !detail_->Active() || fields_.empty()) return;
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}
