using System;
using System.Collections;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Phonebk
{
    /// <summary>The two families of books.</summary>
    public enum Family
    {
        /// <summary>8-bit text in a code page, the older layout (1000 slots).</summary>
        Narrow,
        /// <summary>UTF-16 text, the newer layout (1000 slots, or 2500 in a large book).</summary>
        Wide,
    }

    /// <summary>The C handle of an open book, in memory the binding owns; releasing it
    /// closes the file, then frees the memory.</summary>
    internal sealed class BookHandle : SafeHandle
    {
        public const int WindowSlots = 2500;
        public readonly FamilyLayout Layout;
        public readonly bool Wide;
        public bool FileOpen;

        public BookHandle(FamilyLayout layout, bool wide) : base(IntPtr.Zero, true)
        {
            Layout = layout;
            Wide = wide;
            int size = WindowAt + 4 * WindowSlots;  // the handle, then the window it may point into
            SetHandle(Marshal.AllocHGlobal(size));
            Marshal.Copy(new byte[size], 0, handle, size);
        }

        public int WindowAt { get { return (Layout.HandleSize + 7) & ~7; } }
        public IntPtr Address { get { return handle; } }
        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        public IntPtr File
        {
            get
            {
                return Layout.FileSize == 8 ? Marshal.ReadIntPtr(handle, Layout.File)
                                            : new IntPtr(Marshal.ReadInt32(handle, Layout.File));
            }
        }

        protected override bool ReleaseHandle()
        {
            if (FileOpen) Native.CloseFile(File, Wide);
            FileOpen = false;
            Marshal.FreeHGlobal(handle);
            return true;
        }
    }

    /// <summary>An open phonebook of one family. Dispose it (a using block) to close its file.</summary>
    public sealed class Book : IDisposable, IEnumerable<Entry>
    {
        const ushort ByName = 0xFFFF;  // the slot of a get by name and number
        const string LargeMark = ".qdb2";  // a path containing it makes a large wide book

        readonly Native.Family calls;
        readonly BookHandle book;
        readonly Text text;
        readonly FamilyLayout layout;
        RawEntry reader;
        string[] labels = new string[0];

        /// <summary>The book's family.</summary>
        public Family Family { get; private set; }
        /// <summary>The book's path.</summary>
        public string Path { get; private set; }
        /// <summary>Whether the book was opened for reading only.</summary>
        public bool IsReadOnly { get; private set; }
        /// <summary>The code page of a narrow book's text (UTF-16 for a wide one).</summary>
        public Encoding Encoding { get { return text.Encoding; } }

        Book(Family family, string path, bool readOnly, Encoding encoding)
        {
            bool wide = family == Family.Wide;
            Family = family;
            Path = path;
            IsReadOnly = readOnly;
            calls = Native.Of(wide);
            layout = Layout.Current.Of(wide);
            book = new BookHandle(layout, wide);
            text = new Text(wide, wide ? null : encoding ?? CodePage1252());
        }

        // A narrow book's default code page; .NET Core has it only from a provider.
        static Encoding CodePage1252()
        {
            try
            {
                return Encoding.GetEncoding(1252);
            }
            catch (Exception failure) when (failure is NotSupportedException || failure is ArgumentException)
            {
                throw new NotSupportedException(
                    "phonebk: a narrow book's default code page, Windows-1252, is not available; call " +
                    "Encoding.RegisterProvider(CodePagesEncodingProvider.Instance) first, or pass an encoding",
                    failure);
            }
        }

        /// <summary>Creates a new, empty book (the file must not exist), open for reading and
        /// writing. A large book (2500 slots) is wide and its path contains ".qdb2".</summary>
        public static Book Create(string path, Family family = Family.Wide, bool large = false,
                                  Encoding encoding = null, bool window = false)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (family == Family.Wide && large != path.Contains(LargeMark))
                throw new ArgumentException("phonebk: a wide book is large exactly when its path " +
                                            "contains \"" + LargeMark + "\"", "large");
            if (family == Family.Narrow && large)
                throw new ArgumentException("phonebk: a large book is wide", "large");
            var made = new Book(family, path, false, encoding);
            using (OwnedMemory units = made.PathUnits(path))
            {
                uint status;
                IntPtr result = made.calls.Create(made.book.Address, units.Address, out status);
                made.Start(result, status, "create", window);
            }
            return made;
        }

        /// <summary>Opens an existing book, for reading only unless readOnly is false. The
        /// family is read from the file unless given; a book of the other family is refused
        /// (PB_E_OPEN).</summary>
        public static Book Open(string path, bool readOnly = true, Family? family = null,
                                Encoding encoding = null, bool window = false)
        {
            if (path == null) throw new ArgumentNullException("path");
            var made = new Book(family ?? FamilyOf(path), path, readOnly, encoding);
            using (OwnedMemory units = made.PathUnits(path))
            {
                uint status;
                IntPtr result = made.calls.Open(made.book.Address, units.Address, readOnly ? 1 : 0,
                                                out status);
                made.Start(result, status, "open", window);
            }
            return made;
        }

        static Family FamilyOf(string path)
        {
            try
            {
                using (var file = File.OpenRead(path))
                {
                    return file.ReadByte() == 0x1A && file.ReadByte() == 0xBB ? Family.Narrow
                                                                               : Family.Wide;
                }
            }
            catch (IOException)
            {
                return Family.Wide;  // the library reports it in its own terms
            }
            catch (UnauthorizedAccessException)
            {
                return Family.Wide;
            }
        }

        OwnedMemory PathUnits(string path)
        {
            if (Family == Family.Wide) return text.CString(path, "path");
            var system = new Text(false, Native.IsWindows ? Encoding.Default : Encoding.UTF8);
            return system.CString(path, "path");
        }

        void Start(IntPtr result, uint status, string operation, bool window)
        {
            if (result == IntPtr.Zero)
            {
                book.Dispose();
                throw new PhonebkException(operation, (Status)status, Path);
            }
            book.FileOpen = true;
            labels = ReadLabels();
            reader = new RawEntry(layout, text.Wide, FieldCount, Capacity);
            if (window)
            {
                Marshal.WriteIntPtr(book.Address, layout.Cache, book.Address + book.WindowAt);
                Marshal.WriteInt16(book.Address, layout.CacheBytes, (short)(Capacity * 4));
                Marshal.WriteInt16(book.Address, layout.CacheFirst, unchecked((short)0xFFFF));
            }
        }

        /// <summary>Closes the file.</summary>
        public void Dispose()
        {
            book.Dispose();
            if (reader != null) reader.Dispose();
        }

        IntPtr Live
        {
            get
            {
                if (book.IsClosed) throw new ObjectDisposedException("Book", "phonebk: the book is closed");
                return book.Address;
            }
        }

        int HeaderByte(int at) { return Marshal.ReadByte(Live, at); }
        int HeaderWord(int at) { return (ushort)Marshal.ReadInt16(Live, at); }
        int FieldCount { get { return HeaderWord(Layout.FieldCountAt); } }

        /// <summary>Slots of the book: 2500 for a large book, else 1000.</summary>
        public int Capacity
        {
            get
            {
                return HeaderByte(Layout.VersionMajorAt) == 2 && HeaderByte(Layout.VersionMinorAt) == 2
                           ? 2500 : 1000;
            }
        }
        /// <summary>Slots in use.</summary>
        public int Count { get { return HeaderWord(Layout.EntryCountAt); } }
        /// <summary>The labels of the fields, in field order.</summary>
        public IList<string> Labels { get { return Array.AsReadOnly(labels); } }

        string[] ReadLabels()
        {
            var found = new string[Math.Min(FieldCount, Layout.LabelCount)];
            for (int k = 0; k < found.Length; k++)
                found[k] = text.Get(Live + Layout.LabelsAt + k * Layout.LabelUnits * text.UnitBytes,
                                    Layout.LabelUnits);
            return found;
        }

        /// <summary>A new individual of this book, its fields empty and labelled.</summary>
        public Individual NewIndividual(string name, string number)
        {
            var entry = new Individual(name, number) { Labels = new List<string>(labels) };
            for (int k = 0; k < labels.Length; k++) entry.Fields.Add("");
            return entry;
        }

        /// <summary>A new group of this book with these members, to add.</summary>
        public Group NewGroup(string name, params int[] members)
        {
            foreach (int member in members) SlotOf(member, "group");
            return new Group(name, members);
        }

        // Reading -----------------------------------------------------------

        int SlotOf(int slot, string operation)
        {
            if (slot < 0 || slot >= Capacity)
                throw new PhonebkException(operation, Status.Argument,
                                           "slot " + slot + " is not in 0 to " + (Capacity - 1));
            return slot;
        }

        int SlotOf(Entry entry, string operation)
        {
            if (entry == null) throw new ArgumentNullException("entry");
            if (entry.Slot == null)
                throw new PhonebkException(operation, Status.Argument, "the entry has no slot");
            return SlotOf(entry.Slot.Value, operation);
        }

        Entry ValueOf(RawEntry raw)
        {
            string name = text.Get(raw.Address + Layout.NameAt, Layout.NameUnits);
            Entry entry;
            if (raw.U8(Layout.TypeAt) == 2)
            {
                entry = new Group(name);
            }
            else
            {
                int numberAt = text.Wide ? Layout.WideNumberAt : Layout.NarrowNumberAt;
                var person = new Individual(name, text.Get(raw.Address + numberAt, Layout.NumberUnits))
                    { Labels = new List<string>(labels) };
                for (int k = 0; k < raw.FieldCount; k++)
                    person.Fields.Add(text.Get(raw.Field(k), Layout.FieldUnits));
                entry = person;
            }
            entry.Slot = raw.U16(Layout.IndexAt);
            entry.Mark = raw.U8(Layout.MarkAt);
            entry.RecordLength = raw.U16(Layout.RecordLengthAt);
            int links = raw.U16(Layout.LinkCountAt);
            for (int k = 0; k < links; k++) entry.Links.Add(raw.Link(k));
            return entry;
        }

        /// <summary>The entry of a slot (PB_E_NOENTRY for a free one).</summary>
        public Entry this[int slot]
        {
            get
            {
                SlotOf(slot, "get");
                uint status;
                if (calls.Get(Live, reader.Address, IntPtr.Zero, IntPtr.Zero, (ushort)slot,
                              out status) == IntPtr.Zero)
                    throw new PhonebkException("get", (Status)status, "slot " + slot);
                return ValueOf(reader);
            }
        }

        /// <summary>The first entry with this name and number, without regard to case; null
        /// when none has them.</summary>
        public Entry Find(string name, string number = "")
        {
            using (OwnedMemory n = text.CString(name, "find"))
            using (OwnedMemory m = text.CString(number, "find"))
            {
                uint status;
                if (calls.Get(Live, reader.Address, n.Address, m.Address, ByName, out status) !=
                    IntPtr.Zero)
                    return ValueOf(reader);
                if ((Status)status == Status.NotFound) return null;
                throw new PhonebkException("find", (Status)status);
            }
        }

        // Searching ---------------------------------------------------------

        delegate IntPtr Step(IntPtr entry, ref short cursor, out uint status);

        IEnumerable<Entry> Walk(Step step, bool skipDamaged)
        {
            using (var raw = new RawEntry(layout, text.Wide, FieldCount, Capacity))
            {
                short cursor = -1;
                while (true)
                {
                    uint status;
                    IntPtr hit = step(raw.Address, ref cursor, out status);
                    if (hit != IntPtr.Zero)
                    {
                        yield return ValueOf(raw);
                        if ((Status)status != Status.Ok) yield break;  // the last match
                        continue;
                    }
                    var why = (Status)status;
                    if (why == Status.NotFound) yield break;
                    bool unreadable = why == Status.Read || why == Status.NoMemory;
                    if (skipDamaged && unreadable)
                    {
                        if (cursor + 1 >= Capacity) yield break;
                        cursor++;  // the cursor is on the unreadable hit: step past it
                        continue;
                    }
                    throw new PhonebkException("search", why, "slot " + cursor);
                }
            }
        }

        /// <summary>The entries whose whole name matches a pattern ('*' any run, '?' one
        /// unit), without regard to case, in slot order. An unreadable record throws
        /// PB_E_READ, or is stepped past with skipDamaged.</summary>
        public IEnumerable<Entry> Search(string pattern = "*", bool skipDamaged = false)
        {
            IntPtr unused = Live;
            return Walk(delegate(IntPtr entry, ref short cursor, out uint status) {
                // The library lower-cases the pattern in place: a fresh copy every call.
                using (OwnedMemory copy = text.CString(pattern, "search"))
                    return calls.Find(Live, entry, copy.Address, ref cursor, out status);
            }, skipDamaged);
        }

        /// <summary>The entries with a word of their name for each pattern, each taking a
        /// word of its own; write the patterns in small letters.</summary>
        public IEnumerable<Entry> SearchWords(params string[] patterns)
        {
            return SearchWords(patterns, false);
        }

        /// <summary>The word search, stepping past unreadable records on request.</summary>
        public IEnumerable<Entry> SearchWords(IList<string> patterns, bool skipDamaged)
        {
            IntPtr unused = Live;
            var copies = new List<string>(patterns);
            return WalkWords(copies, skipDamaged);
        }

        IEnumerable<Entry> WalkWords(List<string> patterns, bool skipDamaged)
        {
            var texts = new List<OwnedMemory>();
            int n = patterns.Count, width = IntPtr.Size;
            // The list: n + 1 pointers, each to a location that holds a pattern's address.
            using (var list = new OwnedMemory(2 * width * (n + 1)))
            {
                try
                {
                    IntPtr locations = list.Address + width * (n + 1);
                    for (int k = 0; k <= n; k++)
                    {
                        IntPtr address = IntPtr.Zero;
                        if (k < n)
                        {
                            texts.Add(text.CString(patterns[k], "search_words"));
                            address = texts[k].Address;
                        }
                        Marshal.WriteIntPtr(locations, width * k, address);
                        Marshal.WriteIntPtr(list.Address, width * k, locations + width * k);
                    }
                    foreach (Entry hit in Walk(delegate(IntPtr entry, ref short cursor, out uint status) {
                        return calls.FindWords(Live, entry, list.Address, ref cursor, out status);
                    }, skipDamaged))
                        yield return hit;
                }
                finally
                {
                    foreach (OwnedMemory t in texts) t.Dispose();
                }
            }
        }

        /// <summary>Every entry, in slot order.</summary>
        public IEnumerator<Entry> GetEnumerator()
        {
            return Search("*").GetEnumerator();
        }

        IEnumerator IEnumerable.GetEnumerator()
        {
            return GetEnumerator();
        }

        // Changing ----------------------------------------------------------

        RawEntry Fill(Entry entry, string operation)
        {
            if (entry == null) throw new ArgumentNullException("entry");
            int count = FieldCount;
            var raw = new RawEntry(layout, text.Wide, count, entry.Links.Count);
            try
            {
                raw.SetU16(Layout.IndexAt, entry.Slot ?? 0);
                raw.SetU8(Layout.MarkAt, entry.Mark);
                raw.SetU16(Layout.RecordLengthAt, entry.RecordLength);
                raw.SetU16(Layout.LinkCountAt, entry.Links.Count);
                for (int k = 0; k < entry.Links.Count; k++)
                    raw.SetLink(k, SlotOf(entry.Links[k], operation));
                text.Put(raw.Address + Layout.NameAt, Layout.NameUnits,
                         text.Encode(entry.Name, "name", Layout.NameUnits, operation));
                var person = entry as Individual;
                raw.SetU8(Layout.TypeAt, person == null ? 2 : 1);
                if (person == null) return raw;
                if (person.Fields.Count > count)
                    throw new PhonebkException(operation, Status.Invalid,
                                               person.Fields.Count + " fields; the book has " + count);
                int numberAt = text.Wide ? Layout.WideNumberAt : Layout.NarrowNumberAt;
                text.Put(raw.Address + numberAt, Layout.NumberUnits,
                         text.Encode(person.Number, "number", Layout.NumberUnits, operation));
                for (int k = 0; k < person.Fields.Count; k++)
                    text.Put(raw.Field(k), Layout.FieldUnits,
                             text.Encode(person.Fields[k], "field " + k, Layout.FieldUnits - 1, operation));
                return raw;
            }
            catch
            {
                raw.Dispose();
                throw;
            }
        }

        /// <summary>Adds an entry in the lowest free slot (a group's members join it);
        /// returns the slot and sets entry.Slot.</summary>
        public int Add(Entry entry)
        {
            using (RawEntry raw = Fill(entry, "add"))
            {
                uint status;
                int added = calls.Add(Live, raw.Address, out status);
                int slot = raw.U16(Layout.IndexAt);
                if (slot < Capacity && (added == 1 || entry is Group))
                    entry.Slot = slot;  // a group whose join failed is added all the same
                if (added != 1) throw new PhonebkException("add", (Status)status);
                entry.RecordLength = raw.U16(Layout.RecordLengthAt);
                if (entry is Group) entry.Links = this[slot].Links;
                return slot;
            }
        }

        /// <summary>Replaces the stored entry of entry.Slot by entry (start from a read).</summary>
        public void Modify(Entry entry)
        {
            int slot = SlotOf(entry, "modify");
            using (RawEntry raw = Fill(entry, "modify"))
            {
                uint status;
                if (calls.Modify(Live, (short)slot, raw.Address, out status) != 1)
                    throw new PhonebkException("modify", (Status)status);
                entry.RecordLength = raw.U16(Layout.RecordLengthAt);
            }
        }

        /// <summary>Removes the entry of a slot, undoing its links first.</summary>
        public void Remove(int slot)
        {
            uint status;
            if (calls.Remove(Live, (short)SlotOf(slot, "remove"), out status) != 1)
                throw new PhonebkException("remove", (Status)status);
        }

        /// <summary>Removes an entry read from the book.</summary>
        public void Remove(Entry entry) { Remove(SlotOf(entry, "remove")); }

        /// <summary>Makes the individual at member a member of the group at group.</summary>
        public void Join(int group, int member)
        {
            uint status;
            if (calls.Join(Live, (ushort)SlotOf(group, "join"), (ushort)SlotOf(member, "join"),
                           out status) != 1)
                throw new PhonebkException("join", (Status)status);
        }

        /// <summary>Takes the individual at member out of the group at group.</summary>
        public void Leave(int group, int member)
        {
            uint status;
            if (calls.Leave(Live, (short)SlotOf(group, "leave"), (short)SlotOf(member, "leave"),
                            out status) != 1)
                throw new PhonebkException("leave", (Status)status);
        }
    }
}
