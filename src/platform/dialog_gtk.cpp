// Template dialogs shown with GTK 3: a fixed layout converted from dialog units, list boxes as
// single-column tree views, check boxes, push buttons, and a bitmap painted on the client area.
// The control records stay the truth: GTK changes go into them at once, and the dialog procedure
// sees nothing of GTK. Shown as a view in a child process, the window reports every event with
// the records as they stand to the program, where the procedure runs. Also the message boxes.
//
// Built as a module of its own (brelloc-gtk.so) that only the processes showing a window load;
// it exports one function, brellocDialogModule, and keeps everything else to itself.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/dialog_internal.h"

namespace {

struct ShownDialog {
  DialogBox* dialog;
  DialogProc proc;
  const unsigned char* bitmap;  // a BMP file, nullptr for none
  unsigned bitmapSize;          // bytes
  int bitmapX, bitmapY;         // client pixels
  GtkWidget* window;
  GtkWidget* defaultButton;
  std::vector<GtkWidget*> widgets;  // one per control in template order; list boxes: the tree view
  bool running;                     // inside the modal loop
  int channel;                      // a view's link to the program; -1 when the procedure runs in this process
  guint orderSource;                // a view's watch on the program's orders, 0 once it has ended
};

bool gtkReady;
DialogModuleHost host;  // what the program lends

// Fires the procedure (or reports to the program, which fires it) and leaves the modal loop once
// the dialog has ended.
void deliver(ShownDialog* shown, DialogMessage message, int param) {
  if (shown->channel >= 0) {
    // A program that has gone takes its dialog with it.
    if (!wireSend(shown->channel, viewEventWire(message, param, *shown->dialog)) && shown->running) {
      shown->running = false;
      gtk_main_quit();
    }
    return;
  }
  shown->proc(shown->dialog, message, param);
  if (shown->dialog->ended && shown->running) {
    shown->running = false;
    gtk_main_quit();
  }
}

// SIGTERM and SIGINT reach the program as a quit request that only the frame loop would read;
// while the dialog runs its own loop, they end it as "Exit" does.

gboolean checkQuitRequest(gpointer data) {
  auto* shown = static_cast<ShownDialog*>(data);
  if (!shown->running || !host.endPending()) return G_SOURCE_CONTINUE;
  endDialog(shown->dialog, 0);
  shown->running = false;
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

int controlIndexOf(GtkWidget* widget) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "control")); }

GdkPixbuf* decodeBitmap(const unsigned char* bytes, unsigned size) {
  if (!bytes || size == 0) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", nullptr);
  if (!loader) return nullptr;
  bool written = gdk_pixbuf_loader_write(loader, bytes, size, nullptr);
  bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

gboolean drawBitmap(GtkWidget* area, cairo_t* cr, gpointer data) {
  auto* shown = static_cast<ShownDialog*>(data);
  if (!shown->bitmap) return FALSE;
  // Decoded afresh on every paint, like a bitmap loaded from the program's resources.
  int result = paintOk;
  GdkPixbuf* pixbuf = decodeBitmap(shown->bitmap, shown->bitmapSize);
  if (!pixbuf) {
    result = paintLoadFailed;
  } else {
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    if (width <= 0 || height <= 0) {
      result = paintSizeFailed;
    } else {
      cairo_save(cr);
      gdk_cairo_set_source_pixbuf(cr, pixbuf, shown->bitmapX, shown->bitmapY);
      cairo_rectangle(cr, shown->bitmapX, shown->bitmapY, width, height);
      cairo_fill(cr);
      if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) result = paintCopyFailed;
      cairo_restore(cr);
    }
    g_object_unref(pixbuf);
  }
  deliver(shown, dialogPaint, result);
  return FALSE;
}

void buttonClicked(GtkButton* button, gpointer data) {
  auto* shown = static_cast<ShownDialog*>(data);
  DialogControl& control = shown->dialog->controls[controlIndexOf(GTK_WIDGET(button))];
  if (control.kind == controlAutoCheckBox)
    control.checked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) ? 1 : 0;
  deliver(shown, dialogCommand, control.id);
}

void selectionChanged(GtkTreeSelection* selection, gpointer data) {
  auto* shown = static_cast<ShownDialog*>(data);
  GtkWidget* view = GTK_WIDGET(gtk_tree_selection_get_tree_view(selection));
  DialogControl& control = shown->dialog->controls[controlIndexOf(view)];
  GtkTreeModel* model;
  GtkTreeIter iter;
  control.selection = listNone;
  if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    control.selection = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
  }
}

// Enter presses the default button unless a push button has the focus (that one is pressed);
// Esc asks to cancel, which the dialog does not handle, so it stays open.
gboolean keyPressed(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* shown = static_cast<ShownDialog*>(data);
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
      if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
      if (shown->defaultButton) gtk_button_clicked(GTK_BUTTON(shown->defaultButton));
      return TRUE;
    }
    case GDK_KEY_Escape: return TRUE;
    default: return FALSE;
  }
}

// The window has no close box; a close request from the window manager is refused.
gboolean deleteRequested(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

void windowDestroyed(GtkWidget*, gpointer data) {
  auto* shown = static_cast<ShownDialog*>(data);
  shown->window = nullptr;
  if (shown->running) deliver(shown, dialogDestroy, 0);
  // A procedure that does not end the dialog on destruction must not leave a loop without window.
  if (shown->running) {
    shown->running = false;
    gtk_main_quit();
  }
}

void applyFont(const DialogTemplate* source) {
  char css[512];
  std::snprintf(css, sizeof css,
                "* { font-family: \"%s\", sans-serif; font-size: %dpt; }\n"
                "button { padding: 0px 4px; min-height: 0px; min-width: 0px; }\n"
                "checkbutton { padding: 0px; min-height: 0px; }\n"
                "checkbutton check { min-width: 11px; min-height: 11px; margin: 0px 3px 0px 0px; }\n"
                "treeview { padding: 0px 2px; }\n",
                source->fontName, source->fontSize);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

GtkWidget* makeListBox(ShownDialog* shown, int index, GtkWidget** outer) {
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, nullptr, gtk_cell_renderer_text_new(),
                                              "text", 0, nullptr);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
  g_object_set_data(G_OBJECT(view), "control", GINT_TO_POINTER(index));
  g_signal_connect(selection, "changed", G_CALLBACK(selectionChanged), shown);
  // Lines too wide for the box are cut off, as in a list without a horizontal scroll bar.
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_EXTERNAL, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  *outer = scroller;
  return view;
}

GtkWidget* makeControl(ShownDialog* shown, int index, GtkWidget** outer) {
  const DialogItemTemplate& item = shown->dialog->source->items[index];
  GtkWidget* widget = nullptr;
  switch (item.kind) {
    case controlGroupBox:
      widget = gtk_frame_new(item.text);
      gtk_frame_set_shadow_type(GTK_FRAME(widget), GTK_SHADOW_ETCHED_IN);
      break;
    case controlListBox: return makeListBox(shown, index, outer);
    case controlAutoCheckBox: widget = gtk_check_button_new_with_label(item.text ? item.text : ""); break;
    case controlPushButton:
    case controlDefaultPushButton: widget = gtk_button_new_with_label(item.text ? item.text : ""); break;
  }
  if (item.kind != controlGroupBox) {
    g_object_set_data(G_OBJECT(widget), "control", GINT_TO_POINTER(index));
    g_signal_connect(widget, "clicked", G_CALLBACK(buttonClicked), shown);
  }
  if (item.kind == controlDefaultPushButton) {
    gtk_widget_set_can_default(widget, TRUE);
    shown->defaultButton = widget;
  }
  *outer = widget;
  return widget;
}

void buildWindow(ShownDialog* shown) {
  const DialogTemplate* source = shown->dialog->source;
  applyFont(source);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  shown->window = window;
  gtk_window_set_title(GTK_WINDOW(window), source->caption);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_deletable(GTK_WINDOW(window), (source->style & dialogStyleSystemMenu) ? TRUE : FALSE);
  if (source->style & dialogStyleCentre) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  } else {
    gtk_window_move(GTK_WINDOW(window), dialogUnitsToPixelsX(source->x), dialogUnitsToPixelsY(source->y));
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(deleteRequested), shown);
  g_signal_connect(window, "destroy", G_CALLBACK(windowDestroyed), shown);
  g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), shown);

  int clientWidth = dialogUnitsToPixelsX(source->width);
  int clientHeight = dialogUnitsToPixelsY(source->height);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, clientWidth, clientHeight);
  gtk_container_add(GTK_CONTAINER(window), fixed);

  // The bitmap is painted under every control, on the whole client area.
  GtkWidget* canvas = gtk_drawing_area_new();
  gtk_widget_set_size_request(canvas, clientWidth, clientHeight);
  g_signal_connect(canvas, "draw", G_CALLBACK(drawBitmap), shown);
  gtk_fixed_put(GTK_FIXED(fixed), canvas, 0, 0);

  GList* tabOrder = nullptr;
  for (int i = 0; i < source->itemCount; i++) {
    const DialogItemTemplate& item = source->items[i];
    GtkWidget* outer = nullptr;
    GtkWidget* widget = makeControl(shown, i, &outer);
    shown->widgets.push_back(widget);
    gtk_widget_set_size_request(outer, dialogUnitsToPixelsX(item.width), dialogUnitsToPixelsY(item.height));
    gtk_fixed_put(GTK_FIXED(fixed), outer, dialogUnitsToPixelsX(item.x), dialogUnitsToPixelsY(item.y));
    if (item.kind != controlGroupBox) tabOrder = g_list_append(tabOrder, outer);
  }
  // Tab moves through the controls in template order, not in screen order.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(fixed), tabOrder);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(tabOrder);
}

// Puts the check marks and selections of the control records into the widgets.
void showMarks(ShownDialog* shown) {
  for (size_t i = 0; i < shown->widgets.size(); i++) {
    DialogControl& control = shown->dialog->controls[i];
    GtkWidget* widget = shown->widgets[i];
    if (control.kind == controlAutoCheckBox) {
      // Setting the mark is not a click by the viewer.
      g_signal_handlers_block_by_func(widget, (gpointer)buttonClicked, shown);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), control.checked ? TRUE : FALSE);
      g_signal_handlers_unblock_by_func(widget, (gpointer)buttonClicked, shown);
    } else if (control.kind == controlListBox) {
      int selection = control.selection;
      GtkTreeSelection* treeSelection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget));
      if (selection >= 0 && selection < (int)control.lines.size()) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(selection, -1);
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(widget), path, nullptr, FALSE);
        gtk_tree_path_free(path);
      } else {
        gtk_tree_selection_unselect_all(treeSelection);
      }
      control.selection = selection;
    }
  }
}

// Puts the control records, as the procedure left them, into the widgets.
void showControlState(ShownDialog* shown) {
  GtkWidget* firstList = nullptr;
  for (size_t i = 0; i < shown->widgets.size(); i++) {
    DialogControl& control = shown->dialog->controls[i];
    if (control.kind != controlListBox) continue;
    GtkWidget* widget = shown->widgets[i];
    // Filling the list moves no selection: the records' selection is shown afterwards.
    int selection = control.selection;
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(widget)));
    for (const ListLine& line : control.lines)
      gtk_list_store_insert_with_values(store, nullptr, -1, 0, line.text.c_str(), -1);
    control.selection = selection;
    if (!firstList) firstList = widget;
  }
  showMarks(shown);
  if (shown->defaultButton) gtk_widget_grab_default(shown->defaultButton);
  if (firstList) gtk_widget_grab_focus(firstList);
}

// The program's orders to a view: new marks, or the end.
gboolean orderArrived(gint fd, GIOCondition, gpointer data) {
  auto* shown = static_cast<ShownDialog*>(data);
  DialogWire order{};
  if (wireReceive(fd, &order) && wireGetInt(&order) == orderUpdate) {
    if (wireGetControlState(&order, shown->dialog, false)) showMarks(shown);
    return G_SOURCE_CONTINUE;
  }
  shown->orderSource = 0;
  if (shown->running) {
    shown->running = false;
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

// Takes the window off the screen, and makes sure the display has done so before returning.
void removeWindow(ShownDialog* shown) {
  shown->running = false;
  if (shown->window) gtk_widget_destroy(shown->window);
  while (gtk_events_pending()) gtk_main_iteration();
  gdk_display_sync(gdk_display_get_default());
}

int measureBitmap(const unsigned char* bytes, unsigned size, int* width, int* height) {
  GdkPixbuf* pixbuf = decodeBitmap(bytes, size);
  if (!pixbuf) return paintLoadFailed;
  *width = gdk_pixbuf_get_width(pixbuf);
  *height = gdk_pixbuf_get_height(pixbuf);
  g_object_unref(pixbuf);
  return *width > 0 && *height > 0 ? paintOk : paintSizeFailed;
}

bool hasDisplay() { return gdk_display_get_default() != nullptr; }

int runInProcess(DialogBox* dialog, DialogProc proc, const unsigned char* bitmap, unsigned bitmapSize, int bitmapX,
                 int bitmapY) {
  if (!gtkReady) {
    // The program formats and parses numbers in the C locale; GTK must not change it.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return dialogNoDisplay;
    gtkReady = true;
  }
  ShownDialog shown{dialog, proc, bitmap, bitmapSize, bitmapX, bitmapY, nullptr, nullptr, {}, false, -1, 0};
  buildWindow(&shown);
  dialog->ended = 0;
  proc(dialog, dialogInit, 0);
  if (!dialog->ended) {
    showControlState(&shown);
    gtk_widget_show_all(shown.window);
    shown.running = true;
    guint quitCheck = g_timeout_add(dialogQuitCheckMs, checkQuitRequest, &shown);
    gtk_main();
    g_source_remove(quitCheck);
  }
  // The window must be gone from the screen before the show's own windows appear.
  removeWindow(&shown);
  return dialog->result;
}

void runView(int channel, DialogBox* dialog, const unsigned char* bitmap, unsigned bitmapSize, int bitmapX,
             int bitmapY) {
  gtk_disable_setlocale();
  DialogWire report{};
  if (!gtk_init_check(nullptr, nullptr)) {
    wirePutInt(&report, viewNoDisplay);
    wireSend(channel, report);
    return;
  }
  wirePutInt(&report, viewReady);
  DialogWire order{};
  if (!wireSend(channel, report) || !wireReceive(channel, &order) || wireGetInt(&order) != orderShow ||
      !wireGetControlState(&order, dialog, true))
    return;
  ShownDialog shown{dialog, nullptr, bitmap, bitmapSize, bitmapX, bitmapY, nullptr, nullptr, {}, false, channel, 0};
  buildWindow(&shown);
  showControlState(&shown);
  gtk_widget_show_all(shown.window);
  shown.running = true;
  shown.orderSource = g_unix_fd_add(channel, (GIOCondition)(G_IO_IN | G_IO_HUP | G_IO_ERR), orderArrived, &shown);
  gtk_main();
  if (shown.orderSource) g_source_remove(shown.orderSource);
  // The program opens the show's windows once this process has ended.
  removeWindow(&shown);
}

// SDL's own box needs core X fonts or a helper program that a machine may lack; GTK, which the
// setup dialog needs anyway, can show the same box.
bool messageBox(const char* caption, const char* text, bool error) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), caption);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

const DialogModule module = {dialogModuleVersion, runView, runInProcess, hasDisplay, messageBox, measureBitmap};

}  // namespace

extern "C" __attribute__((visibility("default"))) const DialogModule* brellocDialogModule(
    const DialogModuleHost* lent) {
  host = *lent;
  return &module;
}
