// Where the fields of the C structures lie, for each platform and width the
// library is built for. The header and record-head bytes lie at the same
// offsets everywhere; the pointers after them, and the wide handle's file (a
// HANDLE on Windows, a descriptor elsewhere), do not. The tests compare
// every number here with what the C compiler of each build gives
// (bindings/dotnet/layout_probe.c).
using System;
using System.Collections.Generic;

namespace Phonebk
{
    /// <summary>The layout of one family's handle and entry.</summary>
    internal sealed class FamilyLayout
    {
        public int HandleSize, File, FileSize, CacheBytes, Cache, CacheFirst, IsVersion2;
        public int EntrySize, Fields, Links;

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
            new FamilyLayout { HandleSize = 180, File = 160, FileSize = 4, CacheBytes = 164,
                               Cache = 168, CacheFirst = 172, IsVersion2 = 176,
                               EntrySize = 96, Fields = 88, Links = 92 },
            new FamilyLayout { HandleSize = 332, File = 312, FileSize = 4, CacheBytes = 316,
                               Cache = 320, CacheFirst = 324, IsVersion2 = 328,
                               EntrySize = 176, Fields = 168, Links = 172 });

        /// <summary>64-bit Windows: 8-byte pointers and an 8-byte HANDLE.</summary>
        public static readonly Layout WindowsX64 = new Layout("win-x64",
            new FamilyLayout { HandleSize = 184, File = 160, FileSize = 4, CacheBytes = 164,
                               Cache = 168, CacheFirst = 176, IsVersion2 = 180,
                               EntrySize = 104, Fields = 88, Links = 96 },
            new FamilyLayout { HandleSize = 344, File = 312, FileSize = 8, CacheBytes = 320,
                               Cache = 328, CacheFirst = 336, IsVersion2 = 340,
                               EntrySize = 184, Fields = 168, Links = 176 });

        /// <summary>64-bit Linux: 8-byte pointers, a 4-byte descriptor in both handles.</summary>
        public static readonly Layout LinuxX64 = new Layout("linux-x64",
            new FamilyLayout { HandleSize = 184, File = 160, FileSize = 4, CacheBytes = 164,
                               Cache = 168, CacheFirst = 176, IsVersion2 = 180,
                               EntrySize = 104, Fields = 88, Links = 96 },
            new FamilyLayout { HandleSize = 336, File = 312, FileSize = 4, CacheBytes = 316,
                               Cache = 320, CacheFirst = 328, IsVersion2 = 332,
                               EntrySize = 184, Fields = 168, Links = 176 });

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
