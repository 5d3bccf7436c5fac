// A library that loads as HHCtrl.ocx but has no HtmlHelpA.
extern "C" __attribute__((visibility("default"))) int NotTheHelpEntry() { return 0; }
