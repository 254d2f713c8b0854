// Where the fields of the C structures lie, for each platform and width the
// library is built for. The header and record-head bytes lie at the same
// offsets everywhere; the pointers after them, and the wide handle's file (a
// HANDLE on Windows, a descriptor elsewhere), do not. The tests compare
// every number here with what the C compiler of each build gives
// (bindings/dotnet/layout_probe.c).
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Phonebk
{
    /// <summary>The layout of one family's handle and entry.</summary>
    internal sealed class FamilyLayout
    {
        public int HandleSize, File, FileSize, CacheBytes, Cache, CacheFirst, IsVersion2;
        public int EntrySize, Fields, Links;

        /// <summary>The offsets of a handle's and an entry's declared structures.</summary>
        public static FamilyLayout Of(Type handle, Type entry)
        {
            return new FamilyLayout {
                HandleSize = Marshal.SizeOf(handle), File = At(handle, "file"),
                FileSize = Marshal.SizeOf(handle.GetField("file").FieldType),
                CacheBytes = At(handle, "cacheBytes"), Cache = At(handle, "cache"),
                CacheFirst = At(handle, "cacheFirst"), IsVersion2 = At(handle, "isVersion2"),
                EntrySize = Marshal.SizeOf(entry), Fields = At(entry, "fields"), Links = At(entry, "links"),
            };
        }

        static int At(Type type, string field)
        {
            return Marshal.OffsetOf(type, field).ToInt32();
        }

        public IEnumerable<KeyValuePair<string, int>> Describe(string family)
        {
            string handle = family == "narrow" ? "PHONEBOOK" : "WPHONEBOOK";
            string entry = family == "narrow" ? "PBE" : "WPBE";
            yield return Pair("sizeof(" + handle + ")", HandleSize);
            yield return Pair(handle + ".file", File);
            yield return Pair("sizeof(" + handle + ".file)", FileSize);
            yield return Pair(handle + ".cacheBytes", CacheBytes);
            yield return Pair(handle + ".cache", Cache);
            yield return Pair(handle + ".cacheFirst", CacheFirst);
            yield return Pair(handle + ".isVersion2", IsVersion2);
            yield return Pair("sizeof(" + entry + ")", EntrySize);
            yield return Pair(entry + ".fields", Fields);
            yield return Pair(entry + ".links", Links);
        }

        static KeyValuePair<string, int> Pair(string key, int value)
        {
            return new KeyValuePair<string, int>(key, value);
        }
    }

    /// <summary>Both families' layouts on one platform and width.</summary>
    internal sealed class Layout
    {
        // The bytes that every platform shares: the file's header and the record head.
        public const int NarrowHeader = 160, WideHeader = 310;
        public const int EntryCountAt = 4, FieldCountAt = 8, VersionMajorAt = 2, VersionMinorAt = 3;
        public const int LabelsAt = 10, LabelUnits = 15, LabelCount = 10;
        public const int IndexAt = 0, LinkCountAt = 2, RecordLengthAt = 4, TypeAt = 6, MarkAt = 7;
        public const int NameAt = 8, NameUnits = 32, NumberUnits = 47, FieldUnits = 60;
        public const int NarrowNumberAt = 40, WideNumberAt = 72;

        public readonly string Platform;
        public readonly FamilyLayout Narrow, Wide;

        Layout(string platform, FamilyLayout narrow, FamilyLayout wide)
        {
            Platform = platform;
            Narrow = narrow;
            Wide = wide;
        }

        /// <summary>32-bit Windows: 4-byte pointers and a 4-byte HANDLE.</summary>
        public static readonly Layout WindowsX86 = new Layout("win-x86",
            FamilyLayout.Of(typeof(Win32.PHONEBOOK), typeof(Win32.PBE)),
            FamilyLayout.Of(typeof(Win32.WPHONEBOOK), typeof(Win32.WPBE)));

        /// <summary>64-bit Windows: 8-byte pointers and an 8-byte HANDLE.</summary>
        public static readonly Layout WindowsX64 = new Layout("win-x64",
            FamilyLayout.Of(typeof(Lp64.PHONEBOOK), typeof(Lp64.PBE)),
            FamilyLayout.Of(typeof(Win64.WPHONEBOOK), typeof(Lp64.WPBE)));

        /// <summary>64-bit Linux: 8-byte pointers, a 4-byte descriptor in both handles.</summary>
        public static readonly Layout LinuxX64 = new Layout("linux-x64",
            FamilyLayout.Of(typeof(Lp64.PHONEBOOK), typeof(Lp64.PBE)),
            FamilyLayout.Of(typeof(Linux64.WPHONEBOOK), typeof(Lp64.WPBE)));

        public static readonly Layout[] All = { WindowsX86, WindowsX64, LinuxX64 };

        /// <summary>The layout of this process.</summary>
        public static Layout Current
        {
            get
            {
                if (Native.IsWindows) return IntPtr.Size == 8 ? WindowsX64 : WindowsX86;
                if (IntPtr.Size == 8) return LinuxX64;
                throw new PlatformNotSupportedException(
                    "phonebk: this binding knows the layouts of win-x86, win-x64 and linux-x64");
            }
        }

        public FamilyLayout Of(bool wide)
        {
            return wide ? Wide : Narrow;
        }
    }
}

#pragma warning disable 649  // the fields are declarations of offsets, never read as fields

namespace Phonebk.Win32
{
    [StructLayout(LayoutKind.Explicit, Size = 180)]
    struct PHONEBOOK
    {
        [FieldOffset(160)] public int file;
        [FieldOffset(164)] public ushort cacheBytes;
        [FieldOffset(168)] public uint cache;
        [FieldOffset(172)] public ushort cacheFirst;
        [FieldOffset(176)] public int isVersion2;
    }

    [StructLayout(LayoutKind.Explicit, Size = 332)]
    struct WPHONEBOOK
    {
        [FieldOffset(312)] public uint file;  // HANDLE
        [FieldOffset(316)] public ushort cacheBytes;
        [FieldOffset(320)] public uint cache;
        [FieldOffset(324)] public ushort cacheFirst;
        [FieldOffset(328)] public int isVersion2;
    }

    [StructLayout(LayoutKind.Explicit, Size = 96)]
    struct PBE
    {
        [FieldOffset(88)] public uint fields;
        [FieldOffset(92)] public uint links;
    }

    [StructLayout(LayoutKind.Explicit, Size = 176)]
    struct WPBE
    {
        [FieldOffset(168)] public uint fields;
        [FieldOffset(172)] public uint links;
    }
}

namespace Phonebk.Lp64
{
    // 8-byte pointers: 64-bit Windows and 64-bit Linux alike.
    [StructLayout(LayoutKind.Explicit, Size = 184)]
    struct PHONEBOOK
    {
        [FieldOffset(160)] public int file;
        [FieldOffset(164)] public ushort cacheBytes;
        [FieldOffset(168)] public ulong cache;
        [FieldOffset(176)] public ushort cacheFirst;
        [FieldOffset(180)] public int isVersion2;
    }

    [StructLayout(LayoutKind.Explicit, Size = 104)]
    struct PBE
    {
        [FieldOffset(88)] public ulong fields;
        [FieldOffset(96)] public ulong links;
    }

    [StructLayout(LayoutKind.Explicit, Size = 184)]
    struct WPBE
    {
        [FieldOffset(168)] public ulong fields;
        [FieldOffset(176)] public ulong links;
    }
}

namespace Phonebk.Win64
{
    [StructLayout(LayoutKind.Explicit, Size = 344)]
    struct WPHONEBOOK
    {
        [FieldOffset(312)] public ulong file;  // HANDLE
        [FieldOffset(320)] public ushort cacheBytes;
        [FieldOffset(328)] public ulong cache;
        [FieldOffset(336)] public ushort cacheFirst;
        [FieldOffset(340)] public int isVersion2;
    }
}

namespace Phonebk.Linux64
{
    [StructLayout(LayoutKind.Explicit, Size = 336)]
    struct WPHONEBOOK
    {
        [FieldOffset(312)] public int file;  // a descriptor
        [FieldOffset(316)] public ushort cacheBytes;
        [FieldOffset(320)] public ulong cache;
        [FieldOffset(328)] public ushort cacheFirst;
        [FieldOffset(332)] public int isVersion2;
    }
}
