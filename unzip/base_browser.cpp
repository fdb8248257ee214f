/*
 * Keeps the browser's settings and copies each change onto the open archive when there is one.
 * Without an archive, the settings are only stored, and BindArchive copies them onto the next
 * archive a derived class creates. The archive's events pass through the virtual Notify handlers,
 * which drive the progress meters and then raise the component's own events with the browser as
 * sender. Meters that are components are watched through free notification, so Notification can
 * clear them when they are freed.
 */
#include "unzip/base_browser.h"

#include "archive/errors.h"

namespace qelvo::unzip {

using archive::EArcNoArchive;

TArcBaseBrowser::TArcBaseBrowser(TArcBaseComponent* aOwner) : TArcBaseComponent(aOwner) {}

TArcBaseBrowser::~TArcBaseBrowser() = default;

void TArcBaseBrowser::CloseArchive() {
  // Closing goes through the derived SetFileName with an empty name. With no file name set,
  // nothing is called.
  if (!FFileName.empty()) SetFileName("");
}

TArcArchive& TArcBaseBrowser::OpenedArchive() const {
  // Callers get EArcNoArchive instead of dereferencing a null archive.
  if (!FArchive) throw EArcNoArchive();
  return *FArchive;
}

void TArcBaseBrowser::DropArchive() {
  if (!FArchive) return;
  // Only std::exception failures of Save are swallowed. Any other exception leaves FArchive set.
  try {
    FArchive->Save();
  } catch (const std::exception&) {
    // Replacing the archive goes on whatever saving the old one says.
  }
  FArchive.reset();
}

void TArcBaseBrowser::SetBaseDirectory(const std::string& value) {
  if (FArchive) {
    FArchive->SetBaseDirectory(value);
    // The stored value is read back from the archive, so it is whatever the archive kept rather
    // than the raw argument.
    FBaseDirectory = FArchive->BaseDirectory();
  } else {
    FBaseDirectory = value;
  }
}

void TArcBaseBrowser::SetTempDirectory(const std::string& value) {
  FTempDirectory = value;
  if (FArchive) FArchive->SetTempDirectory(value);
}

void TArcBaseBrowser::SetLogFile(const std::string& value) {
  FLogFile = value;
  if (FArchive) FArchive->SetLogFile(value);
  // A non-empty log file turns logging on and an empty one turns it off, overriding any earlier
  // SetLogging call.
  SetLogging(!value.empty());
}

void TArcBaseBrowser::SetLogging(bool value) {
  FLogging = value;
  if (FArchive) FArchive->SetLogging(value);
}

void TArcBaseBrowser::SetSpanningThreshold(int32_t value) {
  FSpanningThreshold = value;
  if (FArchive) FArchive->SetSpanningThreshold(value);
}

void TArcBaseBrowser::SetMeter(TMeterRef& ref, IArcProgressMeter* meter) {
  // The old component is unregistered first, so its later freeing no longer notifies this browser.
  if (ref.Component != nullptr) RemoveFreeNotification(ref.Component);
  ref.Meter = meter;
  // A meter that is not a TArcBaseComponent casts to null and is not watched; it must stay alive
  // while it is set.
  ref.Component = dynamic_cast<TArcBaseComponent*>(meter);
  if (ref.Component != nullptr) FreeNotification(ref.Component);
}

void TArcBaseBrowser::SetArchiveProgressMeter(IArcProgressMeter* meter) { SetMeter(FArchiveProgressMeter, meter); }
void TArcBaseBrowser::SetItemProgressMeter(IArcProgressMeter* meter) { SetMeter(FItemProgressMeter, meter); }

void TArcBaseBrowser::Notification(TArcBaseComponent* aComponent) {
  for (TMeterRef* ref : {&FArchiveProgressMeter, &FItemProgressMeter}) {
    // Clearing both fields stops later progress calls from reaching a freed meter.
    if (ref->Component == aComponent) *ref = TMeterRef{};
  }
}

void TArcBaseBrowser::SetOnRequestImage(archive::TArcRequestImageEvent value) {
  FOnRequestImage = std::move(value);
  if (FArchive) FArchive->OnRequestImage = FOnRequestImage;
}

void TArcBaseBrowser::SetArchiveType(TArcArchiveType value) {
  // Only an open archive whose status is asInvalid blocks the change; with no archive, any value
  // is taken.
  if (FArchive && FArchive->Status() == archive::asInvalid) throw archive::EArcArchiveBusy();
  FArchiveType = value;
}

TArcArchiveItem* TArcBaseBrowser::Items(int index) const { return OpenedArchive().Items(index); }
void TArcBaseBrowser::TagItems(std::string_view fileMask) { OpenedArchive().TagItems(fileMask); }
void TArcBaseBrowser::UnTagItems(std::string_view fileMask) { OpenedArchive().UnTagItems(fileMask); }
void TArcBaseBrowser::ClearTags() { OpenedArchive().ClearTags(); }

void TArcBaseBrowser::ResetProgressMeters() {
  if (FArchiveProgressMeter.Meter) FArchiveProgressMeter.Meter->ResetProgress();
  if (FItemProgressMeter.Meter) FItemProgressMeter.Meter->ResetProgress();
}

void TArcBaseBrowser::NotifyItemProgress(TArcArchiveItem* item, uint8_t progress, bool& abort) {
  // Abort starts as false, so a handler that leaves it untouched lets the work go on. The meter is
  // updated before the event runs.
  abort = false;
  if (FItemProgressMeter.Meter) FItemProgressMeter.Meter->ShowProgress(progress);
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TArcBaseBrowser::NotifyArchiveProgress(uint8_t progress, bool& abort) {
  abort = false;
  if (FArchiveProgressMeter.Meter) FArchiveProgressMeter.Meter->ShowProgress(progress);
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TArcBaseBrowser::NotifyChange() {
  if (OnChange) OnChange(this);
}

void TArcBaseBrowser::ConfirmProcessItem(TArcArchiveItem* item, TArcProcessType processType, bool& confirm) {
  // Confirm defaults to true, and the item meter restarts from zero for each item.
  confirm = true;
  if (FItemProgressMeter.Meter) FItemProgressMeter.Meter->ResetProgress();
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, processType, confirm);
}

void TArcBaseBrowser::NotifyLoad() {
  if (OnLoad) OnLoad(this);
}

void TArcBaseBrowser::NotifyItemFailure(TArcArchiveItem* item, TArcProcessType processType,
                                        TArcErrorClass errorClass, int32_t errorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, processType, errorClass, errorCode);
}

void TArcBaseBrowser::BindArchive() {
  // FArchive must already be set; it is dereferenced without a check.
  TArcArchive& a = *FArchive;
  ResetProgressMeters();
  a.SetSpanningThreshold(FSpanningThreshold);
  a.SetLogFile(FLogFile);
  a.SetLogging(FLogging);
  a.SetTempDirectory(FTempDirectory);
  // Goes through the browser's setter rather than a.SetBaseDirectory, so FBaseDirectory also takes
  // the archive's value.
  SetBaseDirectory(FBaseDirectory);

  a.OnArchiveProgress = [this](TArcArchive*, uint8_t progress, bool& abort) { NotifyArchiveProgress(progress, abort); };
  a.OnArchiveItemProgress = [this](TArcArchive*, TArcArchiveItem* item, uint8_t progress, bool& abort) {
    NotifyItemProgress(item, progress, abort);
  };
  a.OnConfirmProcessItem = [this](TArcArchive*, TArcArchiveItem* item, TArcProcessType type, bool& confirm) {
    ConfirmProcessItem(item, type, confirm);
  };
  a.OnLoad = [this](TArcArchive*) { NotifyLoad(); };
  a.OnProcessItemFailure = [this](TArcArchive*, TArcArchiveItem* item, TArcProcessType type, TArcErrorClass cls,
                                  int32_t code) { NotifyItemFailure(item, type, cls, code); };
  // Warnings and failure reports have no virtual handler; the event is looked up when the archive
  // raises it, not when it is bound.
  a.OnWarning = [this](TArcArchive*, TArcArchiveItem* item, const std::string& message) {
    if (OnWarning) OnWarning(this, item, message);
  };
  a.OnItemFailureReport = [this](TArcArchive*, TArcArchiveItem* item, const archive::TArcItemFailure& failure) {
    if (OnItemFailureReport) OnItemFailureReport(this, item, failure);
  };
  // The archive holds its own copy; SetOnRequestImage updates it later.
  a.OnRequestImage = FOnRequestImage;
}

}  // namespace qelvo::unzip
