// Keeps the widgets library non-empty until the first view lands.
namespace orlune_ui_detail { int placeholder = 0; }
