#pragma once
// The long-lived objects every window reaches: created once, in this order,
// by CreateSingletons and destroyed in reverse order at exit.
namespace kv {

class TFormMain;
class TFormSettings;
class TImages;
class TFormInputQuery;
class TFormUpload;
class TFormDownload;

TFormMain* FormMain();
TFormSettings* FormSettings();
TImages* Images();
TFormInputQuery* FormInputQuery();
TFormUpload* FormUpload();
TFormDownload* FormDownload();

// Main window, settings object (with the main window's rectangle as it is
// then), pictures, input dialog, the two transfer dialogs.
void CreateSingletons();
void DestroySingletons();

}  // namespace kv
