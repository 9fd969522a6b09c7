// Attaching the accessible table to the list's widget, and passing on the list's news to it.
//
// GTK 3 gives a widget its accessible object through its class's get_accessible. The list draws
// its rows in wx's own container widget, whose class every generic wx window shares, so the table
// is attached by replacing that function in the class, once, and answering per widget: a widget
// with a table gets it, every other one what the class gave before. That rests on what GTK 3.24
// does and does not promise: checked here before anything is changed, and when it does not hold,
// the widget keeps GTK's own accessible object and one line on standard error says so.
#include "app/list/list_accessible.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/list/atk_types.h"
#include "app/list/table_core.h"

namespace toolcatalog {
namespace {

using GetAccessibleFunc = AtkObject* (*)(GtkWidget*);

GQuark TableQuark() {
  static const GQuark quark = g_quark_from_static_string("toolcatalog-list-accessible-table");
  return quark;
}

// A class whose get_accessible was replaced, and what it held before.
struct PatchedClass {
  GType type;
  GetAccessibleFunc original;
};
std::vector<PatchedClass>& PatchedClasses() {
  static std::vector<PatchedClass> classes;
  return classes;
}

// The calls of an original function under way on this thread, innermost last: a class's own
// function that chains up to its patched parent comes back here for the same widget, and must go
// on to the parent's original, not its own again.
struct OriginalCall {
  GtkWidget* widget;
  GType patched;
};
thread_local std::vector<OriginalCall> calls_under_way;

// The nearest patched class from `type` up, if any.
const PatchedClass* NearestPatched(GType type) {
  for (GType t = type; t != 0; t = g_type_parent(t))
    for (const PatchedClass& patched : PatchedClasses())
      if (patched.type == t) return &patched;
  return nullptr;
}

// The patched class whose slot this call came through, found by the class, not by the widget's
// own type: a class made after the patch copied its parent's slot, so its original is its nearest
// patched ancestor's; a call from inside an original for the same widget came up from that class.
const PatchedClass* PatchedClassOfCall(GtkWidget* widget) {
  for (auto call = calls_under_way.rbegin(); call != calls_under_way.rend(); ++call) {
    if (call->widget != widget) continue;
    if (const PatchedClass* above = NearestPatched(g_type_parent(call->patched))) return above;
    return NearestPatched(call->patched);  // a fresh call from inside, not a chain up
  }
  return NearestPatched(G_OBJECT_TYPE(widget));
}

AtkObject* PatchedGetAccessible(GtkWidget* widget) {
  if (gpointer table = g_object_get_qdata(G_OBJECT(widget), TableQuark())) return ATK_OBJECT(table);
  const PatchedClass* patched = PatchedClassOfCall(widget);
  if (patched == nullptr) return nullptr;
  const PatchedClass call = *patched;
  calls_under_way.push_back({widget, call.type});
  AtkObject* const accessible = call.original(widget);
  calls_under_way.pop_back();
  return accessible;
}

// The class is patched once and stays patched: widgets without a table get what they got before.
void PatchClassOf(GtkWidget* widget) {
  GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget);
  if (klass->get_accessible == PatchedGetAccessible) return;  // this class, or one it copied
  PatchedClasses().push_back({G_TYPE_FROM_CLASS(klass), klass->get_accessible});
  klass->get_accessible = PatchedGetAccessible;
}

// Why the table cannot stand in for `own`, the widget's accessible object; "" when it can. What
// the table relies on: GTK 3's widget accessibles (3.24, the series it was made against), a class
// that gives the widget its accessible through get_accessible, and a first accessible object that
// is GTK's widget accessible for this widget. That object has hooked the widget's focus, map and
// size signals, whose handlers ask the widget for its accessible object afresh each time, so they
// announce the table once it stands in (see TableInitialize in table_atk.cpp).
std::string WhyNotAttachable(GtkWidget* widget, AtkObject* own) {
  if (gtk_get_major_version() != 3 || gtk_get_minor_version() < 24) {
    return "GTK " + std::to_string(gtk_get_major_version()) + "." +
           std::to_string(gtk_get_minor_version()) + ", not 3.24 or a later GTK 3";
  }
  const GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget);
  if (klass->get_accessible == nullptr)
    return std::string("the widget class ") + G_OBJECT_TYPE_NAME(widget) + " has no get_accessible";
  if (own == nullptr || !GTK_IS_WIDGET_ACCESSIBLE(own) ||
      gtk_accessible_get_widget(GTK_ACCESSIBLE(own)) != widget) {
    return std::string("the widget class ") + G_OBJECT_TYPE_NAME(widget) + " gives " +
           (own ? G_OBJECT_TYPE_NAME(own) : "no accessible object") +
           ", not GTK's widget accessible for it";
  }
  return {};
}

// One line, the first time only: the program works on, and a second list says nothing new.
void WarnNotAttached(const std::string& why) {
  static bool warned = false;
  if (warned) return;
  warned = true;
  std::fprintf(stderr,
               "toolcatalog: the tool list's table for screen readers is not attached (%s); "
               "they get the toolkit's own accessible object for it\n",
               why.c_str());
}

// A screen reader that already met the widget's earlier accessible object learns that another
// stands in its place, as it would for a child widget replaced.
void AnnounceReplaced(GtkWidget* widget, AtkObject* gone, AtkObject* come) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (!parent || !gone || !come || gone == come) return;
  AtkObject* parent_accessible = gtk_widget_get_accessible(parent);
  const gint index = atk_object_get_index_in_parent(come);
  if (!parent_accessible || index < 0) return;
  g_signal_emit_by_name(parent_accessible, "children-changed::remove", index, gone);
  g_signal_emit_by_name(parent_accessible, "children-changed::add", index, come);
}

// Makes `table` the widget's accessible object in place of `own`; false, changing nothing, when
// the toolkit does not then give it for the widget.
bool Attach(GtkWidget* widget, ToolcatalogListTable* table, AtkObject* own) {
  PatchClassOf(widget);
  g_object_set_qdata(G_OBJECT(widget), TableQuark(), table);
  if (gtk_widget_get_accessible(widget) != ATK_OBJECT(table)) {
    g_object_set_qdata(G_OBJECT(widget), TableQuark(), nullptr);
    return false;
  }
  AnnounceReplaced(widget, own, ATK_OBJECT(table));
  return true;
}

void Detach(GtkWidget* widget, ToolcatalogListTable* table) {
  if (g_object_get_qdata(G_OBJECT(widget), TableQuark()) != table) return;
  g_object_set_qdata(G_OBJECT(widget), TableQuark(), nullptr);
  AnnounceReplaced(widget, ATK_OBJECT(table), gtk_widget_get_accessible(widget));
}

}  // namespace

struct ListAccessible::Impl {
  std::unique_ptr<TableCore> core;  // none when the table could not be attached
};

ListAccessible::ListAccessible(GtkWidget* widget, AccessibleRows& rows)
    : impl_(std::make_unique<Impl>()) {
  // The widget's own accessible object, made now if it was not before. Without a table on this
  // widget, a patched class still gives it.
  AtkObject* own = gtk_widget_get_accessible(widget);
  if (std::string why = WhyNotAttachable(widget, own); !why.empty()) {
    WarnNotAttached(why);
    return;
  }
  auto core = std::make_unique<TableCore>(widget, NewTable(widget), rows);
  // A name given to the widget's own object carries over.
  AtkObject* table = ATK_OBJECT(core->Table());
  if (own->name) atk_object_set_name(table, own->name);
  if (own->description) atk_object_set_description(table, own->description);
  if (!Attach(widget, core->Table(), own)) {
    WarnNotAttached(std::string("the widget class ") + G_OBJECT_TYPE_NAME(widget) +
                    " did not give the table once it was set");
    return;
  }
  impl_->core = std::move(core);
}

ListAccessible::~ListAccessible() {
  if (!impl_->core) return;
  Detach(impl_->core->Widget(), impl_->core->Table());
  impl_->core.reset();
}

bool ListAccessible::Attached() const {
  return impl_->core != nullptr;
}

void ListAccessible::RowsReset() {
  if (impl_->core) GuardedVoid([&] { impl_->core->RowsReset(); });
}
void ListAccessible::RowsChanged() {
  if (impl_->core) GuardedVoid([&] { impl_->core->RowsChanged(); });
}
void ListAccessible::FocusMoved() {
  if (impl_->core) GuardedVoid([&] { impl_->core->FocusMoved(); });
}
void ListAccessible::SelectionChanged() {
  if (impl_->core) GuardedVoid([&] { impl_->core->SelectionChanged(); });
}
void ListAccessible::Scrolled() {
  if (impl_->core) GuardedVoid([&] { impl_->core->Scrolled(); });
}

}  // namespace toolcatalog
