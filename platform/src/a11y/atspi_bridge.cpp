// The AT-SPI 2 bridge: one private connection to the accessibility bus, the application embedded
// in the desktop's registry, every method of the interfaces we expose answered from the model
// (accessible_model.h), and the events a reader needs, found by comparing what each changed
// window shows with what readers were last told. Everything runs on the process's one thread.
// Requests that change something (a click, typing, a selection) are answered at once and done
// later, from the modal loop's wait, so a window procedure is never re-entered by a reader.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "accessibility.h"
#include "accessible_model.h"
#include "atspi_bus_address.h"
#include "atspi_bus_watch.h"
#include "atspi_text.h"
#include "dbus_library.h"
#include "dbus_message.h"
#include "host/codepage.h"
#include "host/trace.h"
#include "shell32/browse.h"
#include "shell32/browse_tree.h"
#include "user32/accessible_events.h"
#include "user32/dialog_input.h"
#include "user32/dialog_state.h"
#include "user32/edit_control.h"

namespace w32 {
namespace a11y {
namespace {

using Clock = std::chrono::steady_clock;
// Texts and the bar that change during the extraction are announced at most four times a second.
constexpr auto kQuietGap = std::chrono::milliseconds(250);

// D-Bus has no null reference, so "no object" is written as an empty bus name with this path.
// WriteRef does so for an empty Node, and the root's parent reads this way until the registry has
// answered Embed.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kSelection = "org.a11y.atspi.Selection";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
constexpr const char* kEventWindow = "org.a11y.atspi.Event.Window";

// Climbs the parent links to the window that has none. A null window gives null and a top-level
// window gives itself, so callers can pass the result of a failed look-up.
Window* TopOf(Window* w) {
    while (w && w->parent) w = w->parent;
    return w;
}

// A null on either side counts as unequal, even two nulls. Handle and IsMutating rely on this,
// since a D-Bus call may leave out its interface.
bool Eq(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// What readers were last told of an object.
struct Snapshot {
    std::string name, text;
    States states = 0;
    double value = 0;
    // Without a selection TakeSnapshot sets both ends to the caret, so they hold a defined value
    // for every object. A caret of -1 marks text that has none.
    int caret = -1, selStart = 0, selEnd = 0;
    std::vector<Node> rows;             // a tree's items
    // Keyed by item number and not by line, because a line shifts whenever a folder above it opens
    // or closes, while Compare must still pair the same item before and after.
    std::map<int, States> rowStates;    // by item number
    Node selected;                      // a tree's selected item
    // Moves on only when a changed name or value was announced. Compare measures kQuietGap from
    // here.
    Clock::time_point lastSent{};
};

// The data an event carries.
struct Any {
    // Int carries no number of its own: Emit writes a plain 0 for it, which suits events whose
    // meaning lies in detail, d1 and d2. The other kinds each read their own field below.
    enum Kind { Int, Str, Double, Ref } kind = Int;
    std::string s;
    double d = 0;
    Node ref;
};

enum class Post { Click, Focus, SetText, Replace, Select, SelectItem, ToggleItem };
// A change already answered but not yet made. It holds a Node and not a Window pointer, because
// the window or item can be gone by the time Perform runs and must be looked up again. The text is
// in the machine's code page, ready for the control's messages.
struct Posted {
    Posted(Post k, Node n, std::string text = "", int a = 0, int b = 0) : kind(k), target(n), ansi(std::move(text)), from(a), to(b) {}
    Post kind;
    Node target;
    std::string ansi;
    int from, to;  // byte offsets for the field
};

// Gives null for a state bit that is not announced as a change, such as kSelectable or kReadOnly.
// EmitState then sends nothing, so Compare can walk all 64 bits without a list of its own.
const char* StateName(int bit) {
    switch (bit) {
        case kActive: return "active";
        case kCollapsed: return "collapsed";
        case kEditable: return "editable";
        case kEnabled: return "enabled";
        case kExpandable: return "expandable";
        case kExpanded: return "expanded";
        case kFocusable: return "focusable";
        case kFocused: return "focused";
        case kSelected: return "selected";
        case kSensitive: return "sensitive";
        case kShowing: return "showing";
        case kVisible: return "visible";
        case kIsDefault: return "is-default";
        case kModal: return "modal";
        default: return nullptr;
    }
}

// Service is the pump that drives everything: it answers calls through Handle, tells readers of
// changes through EmitChanges, and makes at most one requested change through Perform. OnChange
// runs between pumps and mostly just marks windows as dirty. Start must have succeeded before
// Service has anything to do, and Stop must run before the object is deleted, since there is no
// destructor to close the connection.
class Bridge {
public:
    bool Start(const std::string& address, std::string* why);
    void Stop();
    int Fd() const { return fd_; }
    bool Connected() const { return conn_ != nullptr; }
    // Takes the window whose modal loop is waiting, or null when no loop is. Returns true only
    // when a requested change was carried out.
    bool Service(Window* modal);
    void OnChange(Window* w, AccessibleChange what);
    Model model;

private:
    // Messages
    void Handle(dbus::Message* m, Window* modal);
    bool IsMutating(const char* iface, const char* member) const;
    bool TakesInput(Window* w) const;
    void Reply(dbus::Message* reply);
    void Error(dbus::Message* call, const char* name, const std::string& text);
    std::string Bus() const { return unique_; }
    void WriteRef(dbus::Writer& w, const Node& n);
    void Property(dbus::Writer& w, const Node& n, const std::string& iface, const std::string& name, bool* known);
    void AllProperties(dbus::Writer& dict, const Node& n, const std::string& iface);
    bool Accessible(dbus::Message* m, const Node& n, const char* member);
    bool ComponentCall(dbus::Message* m, const Node& n, const char* member);
    bool ActionCall(dbus::Message* m, const Node& n, const char* member);
    bool TextCall(dbus::Message* m, const Node& n, const char* member);
    bool EditableCall(dbus::Message* m, const Node& n, const char* member);
    bool SelectionCall(dbus::Message* m, const Node& n, const char* member);
    void ReplyBool(dbus::Message* m, bool v);
    void PostAndReply(dbus::Message* m, bool accepted, Posted p);
    bool Perform(Window* modal);

    // Events
    void Emit(const Node& src, const char* iface, const char* member, const std::string& detail, int d1, int d2,
              const Any& any);
    void EmitState(const Node& n, int bit, bool on);
    void EmitChanges();
    void TakeSnapshot(const Node& n, Snapshot& s);
    void SnapshotTree(Window* top);
    void Compare(Window* w);
    void CompareText(const Node& n, const std::string& before, const std::string& after);

    const dbus::Api* api_ = nullptr;
    dbus::Connection* conn_ = nullptr;
    std::string unique_;
    int fd_ = -1;
    // The serial of the Embed call while its answer is awaited, otherwise 0, which D-Bus never
    // uses as a serial.
    uint32_t embedSerial_ = 0;
    std::string desktopBus_, desktopPath_ = kNullPath;
    // Stored when a caller sets the application's Id property and handed back when it is read;
    // nothing else here depends on it.
    int appId_ = 0;

    // Each message here still holds the reference that connection_pop_message gave. Service
    // releases it after handling the message, or Stop does without an answer.
    std::deque<dbus::Message*> deferred_;
    std::deque<Posted> posted_;

    // The top-level windows as readers know them, bottom first. The index in a ChildrenChanged
    // event for a removed window is its position in this list, so the list must shrink in step
    // with those events.
    std::vector<HWND> knownTops_;
    HWND knownActive_ = nullptr;
    Node knownFocus_;
    // One entry per window or control, keyed by handle; a tree's items live inside the tree's own
    // entry. OnChange drops the entry when the window is destroyed, so a later window with the
    // same handle does not inherit it.
    std::map<HWND, Snapshot> snaps_;
    // A set, so several changes to one window between two pumps lead to a single comparison.
    std::set<HWND> dirty_;
    bool topsDirty_ = false;
};

// Set only once Start has succeeded and cleared by StopAccessibility, so a non-null pointer means
// a bridge that did get onto the bus. It may have lost its connection since.
Bridge* g_bridge = nullptr;

void Hook(Window* w, AccessibleChange what) {
    if (g_bridge) g_bridge->OnChange(w, what);
}

// ---------------------------------------------------------------- connection

bool Bridge::Start(const std::string& address, std::string* why) {
    const char* loadWhy = nullptr;
    api_ = dbus::Load(&loadWhy);
    if (!api_) {
        *why = loadWhy;
        return false;
    }
    dbus::Error e;
    api_->error_init(&e);
    // A private connection is not shared with other users of libdbus in the process. It has to be
    // closed explicitly before its last reference is dropped, as the failure path below and Stop
    // both do.
    conn_ = api_->connection_open_private(address.c_str(), &e);
    if (!conn_ || !api_->bus_register(conn_, &e)) {
        *why = std::string("the accessibility bus cannot be reached") + (e.message ? std::string(": ") + e.message : "");
        if (api_->error_is_set(&e)) api_->error_free(&e);
        if (conn_) {
            api_->connection_close(conn_);
            api_->connection_unref(conn_);
            conn_ = nullptr;
        }
        return false;
    }
    // With this off, libdbus does not end the process when the bus goes away. The loss is then
    // noticed by Service, which asks whether the connection is still up.
    api_->connection_set_exit_on_disconnect(conn_, 0);
    const char* name = api_->bus_get_unique_name(conn_);
    unique_ = name ? name : "";
    // Stays -1 when the connection has no Unix descriptor, so fd_ keeps its "nothing to wait on"
    // value.
    int fd = -1;
    if (api_->connection_get_unix_fd(conn_, &fd)) fd_ = fd;
    // The registry answers with the desktop, our root's parent; the answer is read by the pump.
    dbus::Message* embed = api_->message_new_method_call("org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket", "Embed");
    {
        // The writer has a block of its own so that it is gone before the message it writes into
        // is sent and released. The replies below are built the same way.
        dbus::Writer w(*api_, embed);
        w.Ref(unique_, kRootPath);
    }
    // Sending only queues the message; the flush below pushes it out. The connection holds its own
    // reference to a queued message, so ours can be dropped at once. The serial is kept so that
    // Handle can recognise the answer.
    api_->connection_send(conn_, embed, &embedSerial_);
    api_->message_unref(embed);
    api_->connection_flush(conn_);
    // Windows that were already open when the bridge started are thereby announced at the first
    // pump, as if they had just been shown.
    topsDirty_ = true;
    return true;
}

// Can be called repeatedly: the queue is emptied and conn_ set to null the first time. The flush
// comes before the close so that events still queued, such as a window's Destroy, have a chance to
// leave.
void Bridge::Stop() {
    for (dbus::Message* m : deferred_) api_->message_unref(m);
    deferred_.clear();
    if (conn_) {
        api_->connection_flush(conn_);
        api_->connection_close(conn_);
        api_->connection_unref(conn_);
        conn_ = nullptr;
    }
    fd_ = -1;
}

// The order matters. Requests held back earlier are handled before newer ones, so a reader's calls
// take effect in the order sent. Events go out before Perform, so what an action changes is
// announced by a later call and not in the middle of the action.
bool Bridge::Service(Window* modal) {
    if (!conn_) return false;
    // Stop makes Connected() false, and ServiceAccessibility takes that as its cue to remove the
    // bridge.
    if (!api_->connection_get_is_connected(conn_)) {
        Stop();
        return false;
    }
    if (modal)
        while (!deferred_.empty()) {
            dbus::Message* m = deferred_.front();
            deferred_.pop_front();
            Handle(m, modal);
            api_->message_unref(m);
        }
    for (;;) {
        // The timeout of 0 means this never blocks. Reading again before each pop also picks up
        // messages that arrive while earlier ones are being answered; the loop ends when the queue
        // is empty.
        api_->connection_read_write(conn_, 0);
        dbus::Message* m = api_->connection_pop_message(conn_);
        if (!m) break;
        const char* iface = api_->message_get_interface(m);
        const char* member = api_->message_get_member(m);
        // Reading calls are answered whatever the program is doing; only changes are held back,
        // and only while no modal loop is waiting.
        if (!modal && api_->message_get_type(m) == dbus::kMethodCall && IsMutating(iface, member)) {
            // A change asked of a modal window while its loop is busy: kept for the loop's wait, where
            // it is safe to make. A window that takes no input (the progress dialog) refuses it now.
            const char* path = api_->message_get_path(m);
            Window* w = path ? model.WindowOf(model.Resolve(path)) : nullptr;
            if (w && TakesInput(w)) {
                // The queue takes over the message's reference, so the continue must skip the
                // unref below. The caller gets its answer only when the message is handled later.
                deferred_.push_back(m);
                continue;
            }
        }
        Handle(m, modal);
        api_->message_unref(m);
    }
    EmitChanges();
    api_->connection_flush(conn_);
    return modal && Perform(modal);
}

// ---------------------------------------------------------------- replies

void Bridge::Reply(dbus::Message* reply) {
    // Consumes the caller's reference on every path, so a reply must not be touched after this
    // call. A null reply, which libdbus returns when memory runs out, is ignored.
    if (!reply) return;
    if (!conn_) {
        api_->message_unref(reply);
        return;
    }
    api_->connection_send(conn_, reply, nullptr);
    api_->message_unref(reply);
}

// The text can contain names the caller sent or built from them. libdbus demands valid UTF-8 in a
// string, hence the clean-up before the message is built.
void Bridge::Error(dbus::Message* call, const char* name, const std::string& text) {
    Reply(api_->message_new_error(call, name, dbus::ValidUtf8(text).c_str()));
}

void Bridge::WriteRef(dbus::Writer& w, const Node& n) {
    if (!n) w.Ref("", kNullPath);
    else w.Ref(unique_, model.PathOf(n));
}

void Bridge::ReplyBool(dbus::Message* m, bool v) {
    dbus::Message* r = api_->message_new_method_return(m);
    {
        dbus::Writer w(*api_, r);
        w.Bool(v);
    }
    Reply(r);
}

// Both the interface and the member have to match, and a call without an interface counts as
// reading, which fits Handle, where such a call reaches no handler. Setting a property is not
// listed: the one value that can be set is the application's Id, and no window changes with it.
bool Bridge::IsMutating(const char* iface, const char* member) const {
    static const char* const kChanging[] = {"DoAction",      "GrabFocus", "SetCaretOffset", "AddSelection",
                                            "SetSelection",  "RemoveSelection", "SetTextContents", "InsertText",
                                            "DeleteText",    "SelectChild"};
    if (!iface || !member) return false;
    if (!Eq(iface, kAction) && !Eq(iface, kComponent) && !Eq(iface, kText) && !Eq(iface, kEditableText) &&
        !Eq(iface, kSelection))
        return false;
    for (const char* c : kChanging)
        if (Eq(member, c)) return true;
    return false;
}

// Whether a control would take a user's input now: its window is the modal window on top whose
// loop waits for input (the progress dialog takes none), and it is enabled and shown.
bool Bridge::TakesInput(Window* w) const {
    Window* top = TopOf(w);
    const DialogState* d = DialogOf(top);
    // Requiring the active window refuses requests for a dialog that has another one open above
    // it, just as a user could not click there.
    return w && d && d->modal && IsRunning(top) && top == model.ActiveWindow() && w->enabled && IsShowing(w);
}

// The answer says that the request was accepted, not that it has been done. Perform checks the
// conditions again and drops the request if the window has changed by then.
void Bridge::PostAndReply(dbus::Message* m, bool accepted, Posted p) {
    if (accepted) posted_.push_back(std::move(p));
    ReplyBool(m, accepted);
}

// Carries out at most one request for each call. Requests that no longer apply are discarded on
// the way and do not use up the turn; any others wait for the next call.
bool Bridge::Perform(Window* modal) {
    while (!posted_.empty()) {
        // The request is copied and taken off the queue before it runs. A click may open a dialog
        // whose own loop calls Service and so comes back here, and it must not find the same
        // request still at the front.
        Posted p = posted_.front();
        posted_.pop_front();
        Window* w = model.WindowOf(p.target);
        // Checked again although the request was accepted earlier: since then the window may have
        // closed, been disabled, or been covered by another dialog.
        if (!w || TopOf(w) != modal || !TakesInput(w)) continue;
        HWND h = w->handle;
        TraceEvent("accessible-action", {{"hwnd", TraceValue(static_cast<const void*>(h))}, {"id", TraceValue(w->id)}});
        switch (p.kind) {
            case Post::Click: ClickControl(w, 0, 0); break;
            case Post::Focus: DialogFocus(w); break;
            case Post::SetText: TypeIntoControl(w, p.ansi); break;
            // One path serves both editing calls. InsertText posts from equal to to, so nothing is
            // replaced; DeleteText posts an empty text, so the range just vanishes.
            case Post::Replace:
                DeliverMessage(w, EM_SETSEL, WPARAM(p.from), LPARAM(p.to));
                // The window is looked up again by its handle, because delivering the first
                // message runs a window procedure that may have destroyed it. The same check
                // follows the tree's redraw below.
                if ((w = GetWindow(h))) DeliverMessage(w, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(p.ansi.c_str()));
                break;
            case Post::Select: DeliverMessage(w, EM_SETSEL, WPARAM(p.from), LPARAM(p.to)); break;
            case Post::SelectItem:
            case Post::ToggleItem: {
                FolderTree* tree = TreeOf(w);
                // Resolved from the item's number only now, so an item that has left the tree
                // since the request gives null and the request is dropped.
                const FolderItem* item = model.ItemOf(p.target);
                if (!tree || !item) break;
                auto* target = const_cast<FolderItem*>(item);
                if (p.kind == Post::SelectItem) {
                    // Through the tree's own messages, so that the browser hears of it as of a click.
                    if (!item->path.empty())
                        DeliverMessage(w, kBrowserSelectPath, 0, reinterpret_cast<LPARAM>(item->path.c_str()));
                    else
                        DeliverMessage(w, kBrowserSelectItem, 0, reinterpret_cast<LPARAM>(item->name.c_str()));
                    break;
                }
                // Remembered because collapsing a folder can move the selection, for example when
                // the selected folder lies inside it. The parent is notified only if the selection
                // did move. The old pointer is merely compared, not followed.
                const FolderItem* before = tree->Selected();
                if (item->expanded) tree->Collapse(target);
                else tree->Expand(target);
                KeepSelectionInView(w);
                WindowChanged(w);
                if ((w = GetWindow(h)) && TreeOf(w) == tree && tree->Selected() != before) NotifyParent(w, kTreeSelectionChanged);
                break;
            }
        }
        // Nothing after an action touches the bridge's members. An action that ran a modal loop of
        // its own may have seen the bus go away and the bridge deleted before control returns
        // here.
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- dispatch

void Bridge::Handle(dbus::Message* m, Window*) {
    int type = api_->message_get_type(m);
    // Only the answer to Embed is of interest; other replies, errors and signals are dropped by
    // the type check below. The serial is cleared afterwards, so the desktop is taken once.
    if (type == dbus::kMethodReturn && embedSerial_ && api_->message_get_reply_serial(m) == embedSerial_) {
        // The desktop: a struct of bus name and path.
        dbus::Iter it, sub;
        if (api_->message_iter_init(m, &it) && api_->message_iter_get_arg_type(&it) == dbus::kStruct) {
            api_->message_iter_recurse(&it, &sub);
            const char* bus = nullptr;
            const char* path = nullptr;
            // Each field's type is checked before it is read, since reading a basic value of
            // another type into a string pointer would be wrong. A field of an unexpected type
            // leaves its default, and an empty bus name makes the root's parent the null
            // reference.
            if (api_->message_iter_get_arg_type(&sub) == dbus::kString) api_->message_iter_get_basic(&sub, &bus);
            api_->message_iter_next(&sub);
            if (api_->message_iter_get_arg_type(&sub) == dbus::kObjectPath) api_->message_iter_get_basic(&sub, &path);
            desktopBus_ = bus ? bus : "";
            desktopPath_ = path ? path : kNullPath;
        }
        embedSerial_ = 0;
        return;
    }
    if (type != dbus::kMethodCall) return;
    const char* path = api_->message_get_path(m);
    const char* iface = api_->message_get_interface(m);
    const char* member = api_->message_get_member(m);
    if (!path || !member) return;

    // Handled before the path is resolved, so a Ping is answered on any path, even one that names
    // no object.
    if (Eq(iface, "org.freedesktop.DBus.Peer")) {
        if (Eq(member, "Ping")) Reply(api_->message_new_method_return(m));
        else Error(m, "org.freedesktop.DBus.Error.UnknownMethod", member);
        return;
    }
    if (Eq(path, kCachePath)) {
        if (Eq(member, "GetItems")) {
            // Nothing is cached ahead: readers ask each object (and hear of changes by events).
            dbus::Message* r = api_->message_new_method_return(m);
            {
                dbus::Writer w(*api_, r);
                // An empty array still has to state its element type, because the type is part of
                // the message's signature and there is no element to show it.
                dbus::Writer a(w, dbus::kArray, "((so)(so)(so)iiassusau)");
                a.Close();
            }
            Reply(r);
        } else {
            Error(m, "org.freedesktop.DBus.Error.UnknownMethod", member);
        }
        return;
    }
    // From here on the path must name a live object. A reader that still holds the path of a
    // closed window gets UnknownObject and can drop it.
    Node n = model.Resolve(path);
    if (!n) {
        Error(m, "org.freedesktop.DBus.Error.UnknownObject", std::string("no such object: ") + path);
        return;
    }
    if (Eq(iface, "org.freedesktop.DBus.Introspectable") && Eq(member, "Introspect")) {
        std::string xml = "<node>";
        for (const char* i : model.Interfaces(n)) xml += std::string("<interface name=\"") + i + "\"/>";
        xml += "</node>";
        dbus::Message* r = api_->message_new_method_return(m);
        {
            dbus::Writer w(*api_, r);
            w.Str(xml);
        }
        Reply(r);
        return;
    }
    if (Eq(iface, kProperties)) {
        dbus::Reader in(*api_, m);
        std::string which = in.Str();
        if (Eq(member, "Get")) {
            std::string name = in.Str();
            dbus::Message* r = api_->message_new_method_return(m);
            bool known = false;
            {
                dbus::Writer w(*api_, r);
                // Property writes straight into the reply and says only afterwards whether it knew
                // the name. If not, the unfinished reply is thrown away and an error takes its
                // place, so the caller gets exactly one answer.
                Property(w, n, which, name, &known);
            }
            if (!known) {
                api_->message_unref(r);
                Error(m, "org.freedesktop.DBus.Error.UnknownProperty", which + "." + name);
                return;
            }
            Reply(r);
        } else if (Eq(member, "GetAll")) {
            dbus::Message* r = api_->message_new_method_return(m);
            {
                dbus::Writer w(*api_, r);
                dbus::Writer dict(w, dbus::kArray, "{sv}");
                AllProperties(dict, n, which);
                dict.Close();
            }
            Reply(r);
        } else if (Eq(member, "Set")) {
            std::string name = in.Str();
            if (which == kApplication && name == "Id") appId_ = int(in.VariantNumber());
            // Everything else we expose is read-only: the bar's value follows the installation.
            Reply(api_->message_new_method_return(m));
        } else {
            Error(m, "org.freedesktop.DBus.Error.UnknownMethod", member);
        }
        return;
    }
    // Each handler returns true once it has answered and false for a member it does not know, in
    // which case it must have sent nothing. The single error at the end then covers them all,
    // including an interface that matches no branch.
    bool done = false;
    if (Eq(iface, kAccessible)) done = Accessible(m, n, member);
    else if (Eq(iface, kApplication) && Eq(member, "GetLocale")) {
        dbus::Message* r = api_->message_new_method_return(m);
        {
            dbus::Writer w(*api_, r);
            const char* lang = std::getenv("LANG");
            w.Str(lang && *lang ? lang : "C");
        }
        Reply(r);
        done = true;
    } else if (Eq(iface, kComponent)) done = ComponentCall(m, n, member);
    else if (Eq(iface, kAction)) done = ActionCall(m, n, member);
    else if (Eq(iface, kText)) done = TextCall(m, n, member);
    else if (Eq(iface, kEditableText)) done = EditableCall(m, n, member);
    else if (Eq(iface, kSelection)) done = SelectionCall(m, n, member);
    if (!done) Error(m, "org.freedesktop.DBus.Error.UnknownMethod", std::string(iface ? iface : "") + "." + member);
}

// Writes one variant and leaves *known true, or writes nothing and sets it to false. Both Get and
// AllProperties depend on that: a value written together with a false result would spoil their
// message.
void Bridge::Property(dbus::Writer& w, const Node& n, const std::string& iface, const std::string& name, bool* known) {
    *known = true;
    if (iface == kAccessible) {
        if (name == "Name") return w.VariantStr(model.Name(n));
        if (name == "Description") return w.VariantStr(model.Description(n));
        if (name == "Parent") {
            // The root's parent lives in another process, the registry, so the model cannot supply
            // it. Until the answer to Embed has been read, the null reference is given.
            if (n.kind == Node::Root) {
                if (desktopBus_.empty()) return w.VariantRef("", kNullPath);
                return w.VariantRef(desktopBus_, desktopPath_);
            }
            dbus::Writer v(w, dbus::kVariant, "(so)");
            WriteRef(v, model.Parent(n));
            v.Close();
            return;
        }
        if (name == "ChildCount") return w.VariantInt(model.ChildCount(n));
        if (name == "Locale") return w.VariantStr("C");
        if (name == "AccessibleId" || name == "HelpText") return w.VariantStr("");
    } else if (iface == kApplication && n.kind == Node::Root) {
        if (name == "ToolkitName") return w.VariantStr("w32");
        if (name == "Version") return w.VariantStr("1.0");
        if (name == "AtspiVersion") return w.VariantStr("2.1");
        if (name == "Id") return w.VariantInt(appId_);
    } else if (iface == kAction) {
        if (name == "NActions") return w.VariantInt(int(model.Actions(n).size()));
    } else if (iface == kText && model.HasText(n)) {
        // Counted in characters to agree with the offsets of the Text interface: a two-letter text
        // with one accented letter counts 2 though it takes 3 bytes in UTF-8.
        if (name == "CharacterCount") return w.VariantInt(Utf8Length(model.Text(n)));
        if (name == "CaretOffset") return w.VariantInt(model.CaretOffset(n));
    } else if (iface == kValue) {
        double lo = 0, hi = 0, cur = 0;
        // False for an object without a value, so the code falls through to "not known" and no
        // made-up range is reported.
        if (model.Value(n, &lo, &hi, &cur)) {
            if (name == "MinimumValue") return w.VariantDouble(lo);
            if (name == "MaximumValue") return w.VariantDouble(hi);
            if (name == "MinimumIncrement") return w.VariantDouble(1);
            if (name == "CurrentValue") return w.VariantDouble(cur);
            // The fraction is cut off, not rounded: a value of 42.7 reads as "42%".
            if (name == "Text") return w.VariantStr(std::to_string(int(cur)) + "%");
        }
    } else if (iface == kSelection) {
        if (name == "NSelectedChildren") return w.VariantInt(model.SelectedChild(n) >= 0 ? 1 : 0);
    }
    *known = false;
}

void Bridge::AllProperties(dbus::Writer& dict, const Node& n, const std::string& iface) {
    static const std::map<std::string, std::vector<const char*>> kNames = {
        {kAccessible, {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId"}},
        {kApplication, {"ToolkitName", "Version", "AtspiVersion", "Id"}},
        {kAction, {"NActions"}},
        {kText, {"CharacterCount", "CaretOffset"}},
        {kValue, {"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text"}},
        {kSelection, {"NSelectedChildren"}},
    };
    auto it = kNames.find(iface);
    // An interface without an entry here gives an empty dictionary and not an error, unlike Get
    // with an unknown name.
    if (it == kNames.end()) return;
    for (const char* name : it->second) {
        dbus::Writer entry(dict, dbus::kDictEntry, nullptr);
        entry.Str(name);
        bool known = false;
        Property(entry, n, iface, name, &known);
        // The key is already written and a dictionary entry needs a value too. This happens when
        // the object lacks what the interface describes, for example CharacterCount asked of an
        // object without text.
        if (!known) entry.VariantStr("");
        entry.Close();
    }
}

bool Bridge::Accessible(dbus::Message* m, const Node& n, const char* member) {
    // The reply is made before the member is known and released unsent if no branch matches. Each
    // branch therefore only has to write its result.
    dbus::Message* r = api_->message_new_method_return(m);
    bool done = true;
    {
        dbus::Writer w(*api_, r);
        dbus::Reader in(*api_, m);
        if (Eq(member, "GetChildAtIndex")) {
            WriteRef(w, model.ChildAt(n, in.Int()));
        } else if (Eq(member, "GetChildren")) {
            dbus::Writer a(w, dbus::kArray, "(so)");
            for (const Node& c : model.Children(n)) WriteRef(a, c);
            a.Close();
        } else if (Eq(member, "GetIndexInParent")) {
            w.Int(model.IndexInParent(n));
        } else if (Eq(member, "GetRelationSet")) {
            dbus::Writer a(w, dbus::kArray, "(ua(so))");
            for (const RelationInfo& rel : model.Relations(n)) {
                dbus::Writer s(a, dbus::kStruct, nullptr);
                s.Uint(rel.type);
                dbus::Writer targets(s, dbus::kArray, "(so)");
                for (const Node& t : rel.targets) WriteRef(targets, t);
                targets.Close();
                s.Close();
            }
            a.Close();
        } else if (Eq(member, "GetRole")) {
            w.Uint(model.RoleOf(n));
        } else if (Eq(member, "GetRoleName") || Eq(member, "GetLocalizedRoleName")) {
            w.Str(Model::RoleName(model.RoleOf(n)));
        } else if (Eq(member, "GetState")) {
            States s = model.StatesOf(n);
            dbus::Writer a(w, dbus::kArray, "u");
            // The 64 state bits travel as two 32-bit words, the low one first. kFocused, bit 12,
            // appears in the first word as 0x1000; kReadOnly, bit 43, appears in the second as bit
            // 11, 0x800.
            a.Uint(uint32_t(s & 0xFFFFFFFFu));
            a.Uint(uint32_t(s >> 32));
            a.Close();
        } else if (Eq(member, "GetAttributes")) {
            dbus::Writer a(w, dbus::kArray, "{ss}");
            for (auto& [k, v] : model.Attributes(n)) {
                dbus::Writer e(a, dbus::kDictEntry, nullptr);
                e.Str(k);
                e.Str(v);
                e.Close();
            }
            a.Close();
        } else if (Eq(member, "GetApplication")) {
            w.Ref(unique_, kRootPath);
        } else if (Eq(member, "GetInterfaces")) {
            dbus::Writer a(w, dbus::kArray, "s");
            for (const char* i : model.Interfaces(n)) a.Str(i);
            a.Close();
        } else {
            done = false;
        }
    }
    if (done) Reply(r);
    else api_->message_unref(r);
    return done;
}

bool Bridge::ComponentCall(dbus::Message* m, const Node& n, const char* member) {
    dbus::Reader in(*api_, m);
    // Coordinates: 0 the screen, 1 the window, 2 the parent.
    auto relativeTo = [&](uint32_t coords, int e[4]) {
        // Shifts only the position, never the size. With the window at (100, 50) and a control at
        // (130, 90), coordinates relative to the window give (30, 40). The base stays at zero,
        // leaving display coordinates, when the parent is the root or there is no window to
        // measure from.
        int base[4] = {0, 0, 0, 0};
        if (coords == 1) {
            Window* w = model.WindowOf(n);
            Window* top = TopOf(w);
            if (top) model.Extents(model.NodeOf(top), base);
        } else if (coords == 2) {
            Node p = model.Parent(n);
            if (p.kind != Node::Root && p) model.Extents(p, base);
        }
        e[0] -= base[0];
        e[1] -= base[1];
    };
    if (Eq(member, "GetExtents") || Eq(member, "GetPosition") || Eq(member, "GetSize")) {
        // GetSize has no argument, so none is read and the screen is assumed, which does not
        // affect width or height. The results differ in shape: GetExtents returns one struct of
        // four numbers, the other two return a pair of separate numbers.
        uint32_t coords = Eq(member, "GetSize") ? 0 : in.Uint();
        int e[4];
        model.Extents(n, e);
        relativeTo(coords, e);
        dbus::Message* r = api_->message_new_method_return(m);
        {
            dbus::Writer w(*api_, r);
            if (Eq(member, "GetExtents")) {
                dbus::Writer s(w, dbus::kStruct, nullptr);
                for (int v : e) s.Int(v);
                s.Close();
            } else if (Eq(member, "GetPosition")) {
                w.Int(e[0]);
                w.Int(e[1]);
            } else {
                w.Int(e[2]);
                w.Int(e[3]);
            }
        }
        Reply(r);
        return true;
    }
    if (Eq(member, "Contains") || Eq(member, "GetAccessibleAtPoint")) {
        int x = in.Int(), y = in.Int();
        uint32_t coords = in.Uint();
        // The point stays in the frame that belongs to n however deep the search goes, because
        // relativeTo measures from n and not from the object tested. The right and bottom edges
        // are outside: x 100 with width 50 covers 100 to 149.
        auto inside = [&](const Node& o) {
            int e[4];
            model.Extents(o, e);
            relativeTo(coords, e);
            return x >= e[0] && y >= e[1] && x < e[0] + e[2] && y < e[1] + e[3];
        };
        if (Eq(member, "Contains")) {
            ReplyBool(m, inside(n));
            return true;
        }
        Node found;
        for (Node at = n;;) {
            // Goes down one level per turn. Among children that contain the point the last one
            // wins, which for the root's windows, listed bottom first, is the one on top. The
            // search ends at the deepest object found, for example a tree's item.
            Node next;
            for (const Node& c : model.Children(at))
                if (inside(c)) next = c;
            if (!next) break;
            found = at = next;
        }
        dbus::Message* r = api_->message_new_method_return(m);
        {
            dbus::Writer w(*api_, r);
            WriteRef(w, found);
        }
        Reply(r);
        return true;
    }
    if (Eq(member, "GetLayer")) {
        dbus::Message* r = api_->message_new_method_return(m);
        {
            dbus::Writer w(*api_, r);
            Window* win = model.WindowOf(n);
            w.Uint(win && !win->parent && n.kind == Node::Win ? 7 /* window */ : 3 /* widget */);
        }
        Reply(r);
        return true;
    }
    if (Eq(member, "GetAlpha")) {
        dbus::Message* r = api_->message_new_method_return(m);
        {
            dbus::Writer w(*api_, r);
            w.Double(1.0);
        }
        Reply(r);
        return true;
    }
    if (Eq(member, "GrabFocus")) {
        Window* w = model.WindowOf(n);
        // Only a control with a tab stop can be given the focus this way. A tree's item is refused
        // by its kind and a top-level window by having no parent.
        bool focusable = n.kind == Node::Win && w && w->parent && (w->style & WS_TABSTOP);
        PostAndReply(m, focusable && TakesInput(w), Posted{Post::Focus, n});
        return true;
    }
    // Known members that move or scroll something are answered with false, so a reader learns that
    // it did not happen instead of getting an unknown-method error.
    if (Eq(member, "ScrollTo") || Eq(member, "ScrollToPoint") || Eq(member, "SetExtents") ||
        Eq(member, "SetPosition") || Eq(member, "SetSize")) {
        ReplyBool(m, false);
        return true;
    }
    return false;
}

bool Bridge::ActionCall(dbus::Message* m, const Node& n, const char* member) {
    std::vector<ActionInfo> actions = model.Actions(n);
    dbus::Reader in(*api_, m);
    if (Eq(member, "GetActions")) {
        dbus::Message* r = api_->message_new_method_return(m);
        {
            dbus::Writer w(*api_, r);
            dbus::Writer a(w, dbus::kArray, "(sss)");
            for (const ActionInfo& act : actions) {
                dbus::Writer s(a, dbus::kStruct, nullptr);
                s.Str(act.name);
                s.Str(act.description);
                s.Str(act.keyBinding);
                s.Close();
            }
            a.Close();
        }
        Reply(r);
        return true;
    }
    // DoAction and the getters below all start with the action's index, so it is read once here,
    // before the member is told apart.
    int i = in.Int();
    bool valid = i >= 0 && i < int(actions.size());
    if (Eq(member, "DoAction")) {
        Window* w = model.WindowOf(n);
        // What happens follows from the object, not from the index, which only has to be in range:
        // a tree's item opens or closes, the field takes the focus, and any other control is
        // clicked.
        Post kind = n.kind == Node::Item ? Post::ToggleItem : w && w->Kind() == ControlKind::Edit ? Post::Focus : Post::Click;
        PostAndReply(m, valid && TakesInput(w), Posted{kind, n});
        return true;
    }
    std::string s;
    if (valid) {
        const ActionInfo& a = actions[size_t(i)];
        if (Eq(member, "GetName") || Eq(member, "GetLocalizedName")) s = a.name;
        else if (Eq(member, "GetDescription")) s = a.description;
        else if (Eq(member, "GetKeyBinding")) s = a.keyBinding;
        else return false;
    } else if (!Eq(member, "GetName") && !Eq(member, "GetLocalizedName") && !Eq(member, "GetDescription") &&
               !Eq(member, "GetKeyBinding")) {
        return false;
    }
    dbus::Message* r = api_->message_new_method_return(m);
    {
        dbus::Writer w(*api_, r);
        w.Str(s);
    }
    Reply(r);
    return true;
}

bool Bridge::TextCall(dbus::Message* m, const Node& n, const char* member) {
    if (!model.HasText(n)) return false;
    std::string text = model.Text(n);
    // In characters, like the offsets the callers pass. Bytes come into play only where a request
    // is turned into a message for the field.
    int count = Utf8Length(text);
    Window* win = model.WindowOf(n);
    bool field = win && win->Kind() == ControlKind::Edit;
    dbus::Reader in(*api_, m);
    dbus::Message* r = api_->message_new_method_return(m);
    bool done = true;
    {
        dbus::Writer w(*api_, r);
        auto emptyAttributes = [&] {
            dbus::Writer a(w, dbus::kArray, "{ss}");
            a.Close();
        };
        if (Eq(member, "GetText")) {
            // Two declarators are evaluated left to right, so start is read before end. Reading
            // both as arguments of one call would leave the order to the compiler and could swap
            // them.
            int start = in.Int(), end = in.Int();
            w.Str(Utf8Slice(text, start, end));
        } else if (Eq(member, "GetTextAtOffset") || Eq(member, "GetTextBeforeOffset") ||
                   Eq(member, "GetTextAfterOffset") || Eq(member, "GetStringAtOffset")) {
            int offset = in.Int();
            uint32_t kind = in.Uint();
            bool isString = Eq(member, "GetStringAtOffset");
            // The newer GetStringAtOffset numbers its units differently from the three older
            // calls, so the same number must go through a different table before UnitAround can be
            // shared.
            TextUnit unit = isString ? UnitOfGranularity(kind) : UnitOfBoundary(kind);
            int which = Eq(member, "GetTextBeforeOffset") ? -1 : Eq(member, "GetTextAfterOffset") ? 1 : 0;
            auto [from, to] = UnitAround(text, offset, unit, which);
            // A negative start means there is no such unit, as may happen before the first or
            // after the last one. The answer is then an empty string with offsets 0 and 0.
            w.Str(from < 0 ? "" : Utf8Slice(text, from, to));
            w.Int(from < 0 ? 0 : from);
            w.Int(from < 0 ? 0 : to);
        } else if (Eq(member, "GetCharacterAtOffset")) {
            std::string c = Utf8Slice(text, in.Int(), -1);
            // Four bytes are enough for any one UTF-8 character. They may also cut into the
            // following one, which does no harm, as only the first character is used.
            std::u16string wide = Utf8ToUtf16(c.substr(0, c.empty() ? 0 : 4));
            int cp = 0;
            if (!wide.empty()) {
                cp = wide[0];
                // Joins a surrogate pair into one code point. For D83D DE00: 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. An empty slice leaves the result at 0.
                if (cp >= 0xD800 && cp < 0xDC00 && wide.size() > 1) cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[1] - 0xDC00);
            }
            w.Int(cp);
        } else if (Eq(member, "GetAttributeValue")) {
            w.Str("");
        } else if (Eq(member, "GetAttributes") || Eq(member, "GetAttributeRun")) {
            emptyAttributes();
            // The whole text is reported as a single run without attributes, from 0 to its length,
            // so a reader that walks from run to run is done after one step.
            w.Int(0);
            w.Int(count);
        } else if (Eq(member, "GetDefaultAttributes") || Eq(member, "GetDefaultAttributeSet")) {
            emptyAttributes();
        } else if (Eq(member, "GetCharacterExtents")) {
            int offset = in.Int();
            int e[4];
            model.CharacterExtents(n, offset, e);
            for (int v : e) w.Int(v);
        } else if (Eq(member, "GetRangeExtents")) {
            int start = in.Int(), end = in.Int();
            int a[4], b[4];
            model.CharacterExtents(n, start, a);
            // The end is exclusive, so the last character is end - 1. For an empty range, such as
            // 3 to 3, the maximum keeps this at 3 instead of stepping back to 2.
            model.CharacterExtents(n, std::max(start, end - 1), b);
            w.Int(a[0]);
            w.Int(a[1]);
            // From the left edge of the first character to the right edge of the last: first at x
            // 10, last at x 40 and 8 wide, gives 38. If the last lies further left, as on another
            // line, the width is held at 0.
            w.Int(std::max(0, b[0] + b[2] - a[0]));
            w.Int(a[3]);
        } else if (Eq(member, "GetOffsetAtPoint")) {
            int x = in.Int(), y = in.Int();
            w.Int(model.OffsetAtPoint(n, x, y));
        } else if (Eq(member, "GetNSelections")) {
            int a = 0, b = 0;
            w.Int(model.TextSelection(n, &a, &b) ? 1 : 0);
        } else if (Eq(member, "GetSelection")) {
            int a = 0, b = 0;
            // There is at most one selection, so only number 0 can give a range. The number is
            // read first, whatever the model then says.
            bool any = in.Int() == 0 && model.TextSelection(n, &a, &b);
            w.Int(any ? a : 0);
            w.Int(any ? b : 0);
        } else if (Eq(member, "GetBoundedRanges")) {
            dbus::Writer a(w, dbus::kArray, "(iisv)");
            a.Close();
        } else if (Eq(member, "SetCaretOffset") || Eq(member, "AddSelection") || Eq(member, "SetSelection") ||
                   Eq(member, "RemoveSelection")) {
            api_->message_unref(r);
            // PostAndReply makes a reply of its own, so the one prepared above is dropped. The
            // null pointer tells the end of the method that nothing is left to send or release.
            r = nullptr;
            int a = 0, b = 0;
            // A caret is a selection whose ends are equal. SetSelection's first number names the
            // selection and is read only to get past it. RemoveSelection collapses the range to
            // the caret; with another number, or nothing selected, it clears field so that the
            // answer is false.
            if (Eq(member, "SetCaretOffset")) a = b = in.Int();
            else if (Eq(member, "AddSelection")) a = in.Int(), b = in.Int();
            else if (Eq(member, "SetSelection")) in.Int(), a = in.Int(), b = in.Int();
            else if (!(in.Int() == 0 && model.TextSelection(n, &a, &b))) field = false;
            else a = b = model.CaretOffset(n);
            std::string ansi = win->text;
            // The field's EM_SETSEL is given byte offsets while readers count characters. Where
            // each character takes two bytes in the code page, character offset 2 becomes byte 4.
            // Offsets past the end are clamped to the text.
            Posted p{Post::Select, n, "", CharToByte(ansi, a), CharToByte(ansi, b)};
            PostAndReply(m, field && TakesInput(win), p);
        } else if (Eq(member, "ScrollSubstringTo") || Eq(member, "ScrollSubstringToPoint")) {
            w.Bool(false);
        } else {
            done = false;
        }
    }
    if (r && done) Reply(r);
    else if (r) api_->message_unref(r);
    return done;
}

bool Bridge::EditableCall(dbus::Message* m, const Node& n, const char* member) {
    Window* win = model.WindowOf(n);
    if (n.kind != Node::Win || !win || win->Kind() != ControlKind::Edit) return false;
    dbus::Reader in(*api_, m);
    bool takes = TakesInput(win);
    const std::string& ansi = win->text;
    if (Eq(member, "SetTextContents")) {
        PostAndReply(m, takes, Posted{Post::SetText, n, Utf8ToAnsi(in.Str())});
        return true;
    }
    if (Eq(member, "InsertText")) {
        int at = in.Int();
        std::string s = in.Str();
        int length = in.Int();
        // The length counts characters, not bytes, and a negative one means the whole string.
        if (length >= 0) s = Utf8Slice(s, 0, length);
        int b = CharToByte(ansi, at);
        // Equal offsets select nothing, so the replacement is a pure insertion at that point.
        PostAndReply(m, takes, Posted{Post::Replace, n, Utf8ToAnsi(s), b, b});
        return true;
    }
    if (Eq(member, "DeleteText")) {
        int a = in.Int(), b = in.Int();
        // A negative end means the end of the text: for five single-byte characters, a range of 1
        // to -1 deletes bytes 1 to 5. A range whose start lies after its end is refused below.
        if (b < 0) b = CharCount(ansi);
        PostAndReply(m, takes && a <= b, Posted{Post::Replace, n, "", CharToByte(ansi, a), CharToByte(ansi, b)});
        return true;
    }
    if (Eq(member, "CopyText")) {
        Reply(api_->message_new_method_return(m));
        return true;
    }
    if (Eq(member, "CutText") || Eq(member, "PasteText")) {
        // The clipboard is the front end's; a reader types and deletes instead.
        ReplyBool(m, false);
        return true;
    }
    return false;
}

bool Bridge::SelectionCall(dbus::Message* m, const Node& n, const char* member) {
    Window* win = model.WindowOf(n);
    if (n.kind != Node::Win || !TreeOf(win)) return false;
    dbus::Reader in(*api_, m);
    std::vector<Node> kids = model.Children(n);
    int selected = model.SelectedChild(n);
    if (Eq(member, "GetSelectedChild")) {
        int i = in.Int();
        dbus::Message* r = api_->message_new_method_return(m);
        {
            dbus::Writer w(*api_, r);
            // The index here counts selected children, of which there is at most one, so only 0
            // can succeed. IsChildSelected and SelectChild below count all of the tree's children
            // instead.
            WriteRef(w, i == 0 && selected >= 0 ? kids[size_t(selected)] : Node{});
        }
        Reply(r);
        return true;
    }
    if (Eq(member, "IsChildSelected")) {
        ReplyBool(m, in.Int() == selected && selected >= 0);
        return true;
    }
    if (Eq(member, "SelectChild")) {
        int i = in.Int();
        bool valid = i >= 0 && i < int(kids.size());
        // The check comes before the indexing, which would otherwise run past the list. The empty
        // node passed for a bad index is never queued, because the request is then not accepted.
        PostAndReply(m, valid && TakesInput(win), Posted{Post::SelectItem, valid ? kids[size_t(i)] : Node{}});
        return true;
    }
    if (Eq(member, "DeselectSelectedChild") || Eq(member, "DeselectChild") || Eq(member, "SelectAll") ||
        Eq(member, "ClearSelection")) {
        // A folder tree always has exactly one folder selected.
        ReplyBool(m, false);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- events

void Bridge::Emit(const Node& src, const char* iface, const char* member, const std::string& detail, int d1, int d2,
                  const Any& any) {
    if (!conn_) return;
    // The path comes from the node alone and the window need not be shown, which lets events name
    // a window that is just being hidden or destroyed.
    std::string path = model.PathOf(src);
    dbus::Message* s = api_->message_new_signal(path.c_str(), iface, member);
    if (!s) return;
    {
        dbus::Writer w(*api_, s);
        w.Str(detail);
        w.Int(d1);
        w.Int(d2);
        switch (any.kind) {
            case Any::Int: w.VariantInt(0); break;
            case Any::Str: w.VariantStr(any.s); break;
            case Any::Double: w.VariantDouble(any.d); break;
            case Any::Ref: {
                dbus::Writer v(w, dbus::kVariant, "(so)");
                WriteRef(v, any.ref);
                v.Close();
                break;
            }
        }
        // An AT-SPI event ends with a dictionary of properties. We send none, but the empty
        // dictionary must be there for the signature to match what readers expect.
        dbus::Writer props(w, dbus::kArray, "{sv}");
        props.Close();
    }
    api_->connection_send(conn_, s, nullptr);
    api_->message_unref(s);
}

void Bridge::EmitState(const Node& n, int bit, bool on) {
    if (const char* name = StateName(bit)) Emit(n, kEventObject, "StateChanged", name, on ? 1 : 0, 0, Any{});
}

void Bridge::TakeSnapshot(const Node& n, Snapshot& s) {
    s.name = model.Name(n);
    s.text = model.HasText(n) ? model.Text(n) : "";
    s.states = model.StatesOf(n);
    double lo, hi;
    // Objects without a value all get 0, so two snapshots of one never seem to differ in value.
    if (!model.Value(n, &lo, &hi, &s.value)) s.value = 0;
    s.caret = model.CaretOffset(n);
    if (!model.TextSelection(n, &s.selStart, &s.selEnd)) s.selStart = s.selEnd = s.caret;
    Window* w = model.WindowOf(n);
    if (TreeOf(w)) {
        s.rows = model.Children(n);
        // SnapshotTree may write into an entry left from an earlier showing, whose items must not
        // linger in the map.
        s.rowStates.clear();
        FolderTree* tree = TreeOf(w);
        // The children and the tree's visible lines run in the same order, so line i describes row
        // i. ItemStates takes the line directly, which spares a search for every item of a large
        // tree. The double bound guards against lists of different length.
        for (size_t i = 0; i < s.rows.size() && i < tree->visible.size(); ++i)
            s.rowStates[s.rows[i].item] = model.ItemStates(w, tree->visible[i], int(i));
        int sel = model.SelectedChild(n);
        s.selected = sel >= 0 ? s.rows[size_t(sel)] : Node{};
    }
}

// Sets the baseline for a window about to be announced, with its controls, so that the first
// Compare reports only what changes after that.
void Bridge::SnapshotTree(Window* top) {
    Node n = model.NodeOf(top);
    TakeSnapshot(n, snaps_[top->handle]);
    for (const Node& c : model.Children(n))
        if (Window* w = model.WindowOf(c)) TakeSnapshot(c, snaps_[w->handle]);
}

// Called in the middle of window manager work, so apart from a window's destruction it only takes
// notes and leaves the telling to EmitChanges. Destruction cannot wait: by the next pump the
// handle would lead nowhere.
void Bridge::OnChange(Window* w, AccessibleChange what) {
    if (!conn_) return;
    if (what == AccessibleChange::Destroying) {
        if (!w->parent) {
            auto it = std::find(knownTops_.begin(), knownTops_.end(), w->handle);
            if (it != knownTops_.end()) {
                Node n;
                // Built by hand from the handle, because NodeOf gives None for a window that is
                // not exposed, which may already be the case for one on its way out.
                n.kind = Node::Win;
                n.window = w->handle;
                Node root;
                root.kind = Node::Root;
                Any ref;
                ref.kind = Any::Ref;
                ref.ref = n;
                if (knownActive_ == w->handle) {
                    Emit(n, kEventWindow, "Deactivate", "", 0, 0, Any{});
                    // Cleared so that EmitChanges does not send a second Deactivate for the same
                    // window.
                    knownActive_ = nullptr;
                }
                Emit(n, kEventWindow, "Destroy", "", 0, 0, Any{});
                Emit(root, kEventObject, "ChildrenChanged", "remove", int(it - knownTops_.begin()), 0, ref);
                knownTops_.erase(it);
                topsDirty_ = true;
            }
        }
        // Forgotten without an event: the control is going, so there is no object left to report
        // as unfocused.
        if (knownFocus_.window == w->handle) knownFocus_ = Node{};
        snaps_.erase(w->handle);
        dirty_.erase(w->handle);
        // Comes after the events above, which still need the window's path from the model.
        model.Forget(w->handle);
        return;
    }
    if (what == AccessibleChange::Shown || !w->parent) topsDirty_ = true;
    dirty_.insert(w->handle);
}

void Bridge::CompareText(const Node& n, const std::string& before, const std::string& after) {
    // The part that changed: what the two texts do not share at their start and end.
    int a = Utf8Length(before), b = Utf8Length(after);
    // Example: "12 files" becomes "15 files". One character is shared at the start and six at the
    // end, so a deletion of "2" and an insertion of "5" are sent, both at offset 1 with length 1.
    int lead = 0;
    while (lead < a && lead < b && Utf8Slice(before, lead, lead + 1) == Utf8Slice(after, lead, lead + 1)) ++lead;
    int trail = 0;
    // The limits keep characters already counted at the start from being counted again at the end.
    // From "aa" to "aaa" the start shares 2, so the end can share none and one "a" is inserted at
    // offset 2.
    while (trail < a - lead && trail < b - lead &&
           Utf8Slice(before, a - trail - 1, a - trail) == Utf8Slice(after, b - trail - 1, b - trail))
        ++trail;
    Any removed, added;
    removed.kind = added.kind = Any::Str;
    removed.s = Utf8Slice(before, lead, a - trail);
    added.s = Utf8Slice(after, lead, b - trail);
    // Deletion goes first, since the insertion's offset applies to the text that remains after it.
    if (!removed.s.empty()) Emit(n, kEventObject, "TextChanged", "delete", lead, a - trail - lead, removed);
    if (!added.s.empty()) Emit(n, kEventObject, "TextChanged", "insert", lead, b - trail - lead, added);
}

void Bridge::Compare(Window* w) {
    Node n = model.NodeOf(w);
    if (!n) return;
    auto found = snaps_.find(w->handle);
    // With no earlier snapshot there is nothing to compare with, so the present state is stored
    // silently as the baseline.
    if (found == snaps_.end()) {
        TakeSnapshot(n, snaps_[w->handle]);
        return;
    }
    Snapshot& old = found->second;
    Snapshot now;
    TakeSnapshot(n, now);
    auto clock = Clock::now();
    bool quietly = w->parent && (w->Kind() == ControlKind::Static || w->Kind() == ControlKind::Progress);
    if (quietly && (now.name != old.name || now.value != old.value) && clock - old.lastSent < kQuietGap) {
        // EmitChanges has swapped dirty_ out before calling us, so this marks the window for the
        // next pump and not for the running loop. The old snapshot stays, so several changes
        // merge: for new texts at 0, 100 and 200 ms, the first is told at once and then only the
        // latest, once 250 ms have passed.
        dirty_.insert(w->handle);  // told at the next pump after the gap
        return;
    }
    if (now.name != old.name) {
        Any a;
        a.kind = Any::Str;
        a.s = now.name;
        Emit(n, kEventObject, "PropertyChange", "accessible-name", 0, 0, a);
    }
    if (now.text != old.text) CompareText(n, old.text, now.text);
    if (now.value != old.value) {
        Any a;
        a.kind = Any::Double;
        a.d = now.value;
        Emit(n, kEventObject, "PropertyChange", "accessible-value", 0, 0, a);
    }
    if (now.caret != old.caret && now.caret >= 0) Emit(n, kEventObject, "TextCaretMoved", "", now.caret, 0, Any{});
    if (now.selStart != old.selStart || now.selEnd != old.selEnd)
        Emit(n, kEventObject, "TextSelectionChanged", "", 0, 0, Any{});
    // Focus and activity are followed for the whole application (EmitChanges).
    States mask = ~((States(1) << kFocused) | (States(1) << kActive));
    // The exclusive or leaves just the bits that differ, and the mask takes out the two told
    // elsewhere.
    for (int bit = 0; bit < 64; ++bit)
        if (((now.states ^ old.states) & mask) >> bit & 1) EmitState(n, bit, Has(now.states, bit));
    if (TreeOf(w)) {
        // Rows by item number: a tree opened with '*' may list thousands of folders.
        for (size_t i = old.rows.size(); i-- > 0;)
            if (!now.rowStates.count(old.rows[i].item)) {
                // Removed rows are told from the last to the first, so that each index still fits
                // the list the reader holds. If rows 3 and 5 go, 5 is told first; the other way
                // round, row 5 would already have become 4.
                Any a;
                a.kind = Any::Ref;
                a.ref = old.rows[i];
                Emit(n, kEventObject, "ChildrenChanged", "remove", int(i), 0, a);
            }
        // Added rows are told from the first to the last with their place in the new list, so each
        // one is inserted after those before it are in place.
        for (size_t i = 0; i < now.rows.size(); ++i)
            if (!old.rowStates.count(now.rows[i].item)) {
                Any a;
                a.kind = Any::Ref;
                a.ref = now.rows[i];
                Emit(n, kEventObject, "ChildrenChanged", "add", int(i), 0, a);
            }
        for (const Node& row : now.rows) {
            auto before = old.rowStates.find(row.item);
            // A row that was just added has no earlier states to differ from; a reader asks for
            // them when it meets the item.
            if (before == old.rowStates.end()) continue;
            States changed = now.rowStates[row.item] ^ before->second;
            for (int bit = 0; bit < 64; ++bit)
                if ((changed >> bit) & 1) EmitState(row, bit, Has(now.rowStates[row.item], bit));
        }
        if (now.selected != old.selected) {
            Emit(n, kEventObject, "SelectionChanged", "", 0, 0, Any{});
            if (now.selected) {
                Any a;
                a.kind = Any::Ref;
                a.ref = now.selected;
                Emit(n, kEventObject, "ActiveDescendantChanged", "", model.SelectedChild(n), 0, a);
            }
        }
    }
    // Changes of another kind, such as being enabled, must not restart the quiet gap, so the old
    // time is carried over for them.
    now.lastSent = (now.name != old.name || now.value != old.value) ? clock : old.lastSent;
    // Has to be last: old refers to the stored snapshot, and the comparisons above still read it.
    old = std::move(now);
}

// The order keeps events in step with what readers know: windows come and go first, then activity,
// then the changes within windows, and the focus last, so that it lands on an object already
// announced.
void Bridge::EmitChanges() {
    Node root;
    root.kind = Node::Root;
    if (topsDirty_) {
        topsDirty_ = false;
        std::vector<Window*> tops = model.ShownTopLevels();
        // Windows hidden since
        for (size_t i = knownTops_.size(); i-- > 0;) {
            // Walks backwards because entries are erased on the way. The index sent is then also
            // right for the list the reader holds at that moment.
            Window* w = GetWindow(knownTops_[i]);
            if (w && std::find(tops.begin(), tops.end(), w) != tops.end()) continue;
            Node n;
            n.kind = Node::Win;
            n.window = knownTops_[i];
            Any ref;
            ref.kind = Any::Ref;
            ref.ref = n;
            Emit(root, kEventObject, "ChildrenChanged", "remove", int(i), 0, ref);
            // The window is no longer among the reader's objects, so the activity step below must
            // not treat it as the one to deactivate.
            if (knownActive_ == knownTops_[i]) knownActive_ = nullptr;
            knownTops_.erase(knownTops_.begin() + long(i));
        }
        // Windows shown since: their objects as they are now are what readers learn first.
        for (size_t i = 0; i < tops.size(); ++i) {
            Window* w = tops[i];
            if (std::find(knownTops_.begin(), knownTops_.end(), w->handle) != knownTops_.end()) continue;
            // Taken before the window is announced, so that changes already marked for it are
            // measured against its present state and not repeated as events.
            SnapshotTree(w);
            Node n = model.NodeOf(w);
            Any ref;
            ref.kind = Any::Ref;
            ref.ref = n;
            Emit(root, kEventObject, "ChildrenChanged", "add", int(i), 0, ref);
            Emit(n, kEventWindow, "Create", "", 0, 0, Any{});
            TraceEvent("accessible-window", {{"hwnd", TraceValue(static_cast<const void*>(w->handle))},
                                             {"caption", TraceValue(w->text.c_str())}});
        }
        // Rebuilt in full and not just extended, since the order of windows that stayed may have
        // changed and later indices count in this list.
        knownTops_.clear();
        for (Window* w : tops) knownTops_.push_back(w->handle);
    }
    // The active window
    Window* active = model.ActiveWindow();
    HWND activeHandle = active ? active->handle : nullptr;
    if (activeHandle != knownActive_) {
        // The old window is told to be inactive before the new one becomes active, so a reader
        // never sees two active windows. A window that no longer exists is skipped.
        if (Window* old = GetWindow(knownActive_)) {
            Node o = model.NodeOf(old);
            if (o) {
                EmitState(o, kActive, false);
                Emit(o, kEventWindow, "Deactivate", "", 0, 0, Any{});
            }
        }
        if (active) {
            Node a = model.NodeOf(active);
            EmitState(a, kActive, true);
            Emit(a, kEventWindow, "Activate", "", 0, 0, Any{});
        }
        knownActive_ = activeHandle;
    }
    // Changed windows
    std::set<HWND> changed;
    // Swapped out before the loop, because Compare may put a window whose news must wait back into
    // dirty_. Iterating over dirty_ itself could meet it again in the same pump.
    changed.swap(dirty_);
    for (HWND h : changed)
        if (Window* w = GetWindow(h)) Compare(w);
    // The focus: the focused control of the active window
    Node focus;
    if (active)
        if (Window* f = FocusIn(active)) focus = model.NodeOf(f);
    if (focus != knownFocus_) {
        // The old focus is reported as lost only if its window still exists; otherwise there is no
        // object to speak about.
        if (knownFocus_ && model.WindowOf(knownFocus_)) EmitState(knownFocus_, kFocused, false);
        if (focus) {
            EmitState(focus, kFocused, true);
            // In the tree the focus is on its selected item.
            Window* f = model.WindowOf(focus);
            int sel = TreeOf(f) ? model.SelectedChild(focus) : -1;
            if (sel >= 0) {
                Any a;
                a.kind = Any::Ref;
                a.ref = model.Children(focus)[size_t(sel)];
                Emit(focus, kEventObject, "ActiveDescendantChanged", "", sel, 0, a);
            }
        }
        knownFocus_ = focus;
        if (Window* f = model.WindowOf(focus)) {
            auto s = snaps_.find(f->handle);
            // Compare leaves the focus bit out of its events, so the stored states are brought up
            // to date here, where the focus was just announced.
            if (s != snaps_.end()) s->second.states = model.StatesOf(focus);
        }
    }
}

}  // namespace
}  // namespace a11y

// ---------------------------------------------------------------- the front end's calls

namespace {

// Waits for accessibility to be turned on when it was off as the display opened, with what the
// bridge then needs.
struct Later {
    // Owns the watch on the session bus. The screen mapping is kept with it because
    // StartAccessibility's arguments are long gone when the bridge is finally started.
    std::unique_ptr<a11y::AccessibilityBusWatch> watch;
    int scale = 1, originX = 0, originY = 0;
};
// Not null only while we wait for accessibility to be turned on. StartIfTurnedOn relies on this
// and does not check it, so its caller must.
Later* g_later = nullptr;

// Registers on the bus at `address`; the trace says how it went and how long it took from `began`.
void StartBridge(const std::string& address, std::string why, int scale, int originX, int originY,
                 std::chrono::steady_clock::time_point began, bool late) {
    // Writes one trace record in one of three forms: with a reason if there is one, marked as late
    // if the bridge started after the display opened, or plain.
    auto said = [&](const char* state, const std::string& reason) {
        long long us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count();
        if (!reason.empty())
            TraceEvent("accessibility", {{"state", TraceValue::Utf8(state)}, {"reason", TraceValue::Utf8(reason)}, {"us", TraceValue(us)}});
        else if (late)
            TraceEvent("accessibility", {{"state", TraceValue::Utf8(state)}, {"late", TraceValue(true)}, {"us", TraceValue(us)}});
        else TraceEvent("accessibility", {{"state", TraceValue::Utf8(state)}, {"us", TraceValue(us)}});
    };
    if (address.empty()) {
        said("off", why);
        return;
    }
    auto* bridge = new a11y::Bridge;
    bridge->model.SetScreenMapping(scale, originX, originY);
    if (!bridge->Start(address, &why)) {
        // Enough without a Stop, because a Start that fails has already closed its connection.
        delete bridge;
        said("off", why);
        return;
    }
    a11y::g_bridge = bridge;
    // Set last, so that window changes are reported only to a bridge that is on the bus. Windows
    // shown before this moment are caught by the first pump, which lists them all.
    g_accessibleHook = a11y::Hook;
    said("on", "");
}

void StopWatching() {
    delete g_later;
    g_later = nullptr;
}

// A screen reader started since: the launcher said so on the session bus.
void StartIfTurnedOn() {
    // Once the watch has lost the session bus it can no longer hear of a change, so the waiting
    // ends and the program carries on without accessibility.
    if (!g_later->watch->Connected()) {
        StopWatching();
        return;
    }
    auto began = std::chrono::steady_clock::now();
    std::string address = g_later->watch->TurnedOn();
    if (address.empty()) return;
    // The contents are moved out before StopWatching deletes the object they live in. The watch
    // itself ends with this local at the end of the function.
    Later later = std::move(*g_later);
    StopWatching();
    StartBridge(address, "", later.scale, later.originX, later.originY, began, true);
}

}  // namespace

void StartAccessibility(int scale, int originX, int originY) {
    // A repeated call changes nothing while a bridge runs or a watch is waiting, which keeps both
    // to a single instance.
    if (a11y::g_bridge || g_later) return;
    // How long the look-up took goes into the trace: it is all a run without a reader pays.
    auto began = std::chrono::steady_clock::now();
    std::string why;
    std::unique_ptr<a11y::AccessibilityBusWatch> watch;
    std::string address = a11y::FindAccessibilityBus(&why, &watch);
    StartBridge(address, why, scale, originX, originY, began, false);
    // The watch is kept only if the look-up handed one over. Its descriptor then takes the
    // bridge's place in AccessibilityFd.
    if (watch) g_later = new Later{std::move(watch), scale, originX, originY};
}

// The descriptor for the caller's wait, or -1 when there is nothing to wait for. It changes when
// the watch gives way to the bridge and when the bus is lost, so it has to be asked for anew and
// not kept.
int AccessibilityFd() {
    if (a11y::g_bridge) return a11y::g_bridge->Fd();
    return g_later ? g_later->watch->Fd() : -1;
}

bool ServiceAccessibility(Window* modal) {
    // Comes first, so that a bridge started here is already served in the same call.
    if (g_later) StartIfTurnedOn();
    if (!a11y::g_bridge) return false;
    bool acted = a11y::g_bridge->Service(modal);
    // The bus went away (the desktop session ended): the program goes on without it. (An action
    // that ran a modal loop of its own may have seen that already.)
    if (a11y::g_bridge && !a11y::g_bridge->Connected()) {
        StopAccessibility();
        TraceEvent("accessibility", {{"state", TraceValue::Utf8("lost")}});
    }
    return acted;
}

// Works whether a bridge, a watch or neither exists. The hook goes first, so that no window change
// reaches a bridge that is being taken down, and Stop precedes the delete because only it closes
// the connection.
void StopAccessibility() {
    StopWatching();
    if (!a11y::g_bridge) return;
    g_accessibleHook = nullptr;
    a11y::g_bridge->Stop();
    delete a11y::g_bridge;
    a11y::g_bridge = nullptr;
}

}  // namespace w32
