using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Phonebk
{
    /// <summary>Memory that the binding owns, released when its owner goes.</summary>
    internal class OwnedMemory : SafeHandle
    {
        public readonly int Size;

        public OwnedMemory(int size) : base(IntPtr.Zero, true)
        {
            Size = size;
            SetHandle(Marshal.AllocHGlobal(size));
            Marshal.Copy(new byte[size], 0, handle, size);
        }

        public IntPtr Address { get { return handle; } }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        protected override bool ReleaseHandle()
        {
            Marshal.FreeHGlobal(handle);
            return true;
        }
    }

    /// <summary>Conversion between strings and one family's text units.</summary>
    internal sealed class Text
    {
        public readonly bool Wide;
        public readonly Encoding Encoding;
        public int UnitBytes { get { return Wide ? 2 : 1; } }

        public Text(bool wide, Encoding encoding)
        {
            Wide = wide;
            Encoding = wide ? Encoding.Unicode : encoding;
        }

        /// <summary>The units of a text, checked against a field's room.</summary>
        public byte[] Encode(string text, string what, int limit, string operation)
        {
            if (text == null) text = "";
            if (text.IndexOf('\0') >= 0)
                throw new PhonebkException(operation, Status.Invalid, what + " holds a NUL");
            byte[] bytes;
            if (Wide)
            {
                bytes = new byte[text.Length * 2];  // UTF-16 units as they are, paired or not
                for (int i = 0; i < text.Length; i++)
                {
                    bytes[2 * i] = (byte)text[i];
                    bytes[2 * i + 1] = (byte)(text[i] >> 8);
                }
            }
            else
            {
                bytes = Encoding.GetBytes(text);
                if (Encoding.GetString(bytes) != text)
                    throw new PhonebkException(operation, Status.Invalid, what + " \"" + text +
                                               "\" cannot be written in " + Encoding.WebName);
            }
            if (bytes.Length / UnitBytes > limit)
                throw new PhonebkException(operation, Status.Invalid,
                                           what + " longer than " + limit + " units");
            return bytes;
        }

        /// <summary>Writes a text into a fixed field, NUL-filled.</summary>
        public void Put(IntPtr at, int units, byte[] bytes)
        {
            Marshal.Copy(new byte[units * UnitBytes], 0, at, units * UnitBytes);
            Marshal.Copy(bytes, 0, at, bytes.Length);
        }

        /// <summary>The text of a fixed field, up to its first NUL or its end.</summary>
        public string Get(IntPtr at, int units)
        {
            if (Wide)
            {
                int n = 0;
                while (n < units && Marshal.ReadInt16(at, 2 * n) != 0) n++;
                return Marshal.PtrToStringUni(at, n);
            }
            var bytes = new byte[units];
            Marshal.Copy(at, bytes, 0, units);
            int end = Array.IndexOf(bytes, (byte)0);
            return Encoding.GetString(bytes, 0, end < 0 ? units : end);
        }

        /// <summary>A fresh NUL-terminated copy of a text, for the library to read or lower-case.</summary>
        public OwnedMemory CString(string text, string operation)
        {
            byte[] bytes = Encode(text, "text", 0x7FFF, operation);
            var memory = new OwnedMemory(bytes.Length + UnitBytes);
            Marshal.Copy(bytes, 0, memory.Address, bytes.Length);
            return memory;
        }
    }

    /// <summary>A C entry with buffers the binding owns: the entry, the field pointers,
    /// fieldCount buffers of 60 units and room for links.</summary>
    internal sealed class RawEntry : IDisposable
    {
        readonly OwnedMemory memory;
        readonly int fieldsAt, buffersAt, linksAt, unitBytes;
        public readonly int FieldCount, LinkRoom;

        public RawEntry(FamilyLayout layout, bool wide, int fieldCount, int linkRoom)
        {
            unitBytes = wide ? 2 : 1;
            FieldCount = fieldCount;
            LinkRoom = Math.Max(linkRoom, 1);
            fieldsAt = (layout.EntrySize + 7) & ~7;
            buffersAt = fieldsAt + IntPtr.Size * Math.Max(fieldCount, 1);
            linksAt = (buffersAt + fieldCount * Layout.FieldUnits * unitBytes + 7) & ~7;
            memory = new OwnedMemory(linksAt + 2 * LinkRoom);
            for (int k = 0; k < fieldCount; k++)
                Marshal.WriteIntPtr(Address, fieldsAt + IntPtr.Size * k, Field(k));
            Marshal.WriteIntPtr(Address, layout.Fields, Address + fieldsAt);
            Marshal.WriteIntPtr(Address, layout.Links, Address + linksAt);
        }

        public IntPtr Address { get { return memory.Address; } }
        public IntPtr Field(int k) { return Address + buffersAt + k * Layout.FieldUnits * unitBytes; }

        public ushort U16(int at) { return (ushort)Marshal.ReadInt16(Address, at); }
        public void SetU16(int at, int value) { Marshal.WriteInt16(Address, at, (short)value); }
        public byte U8(int at) { return Marshal.ReadByte(Address, at); }
        public void SetU8(int at, int value) { Marshal.WriteByte(Address, at, (byte)value); }
        public int Link(int k) { return (ushort)Marshal.ReadInt16(Address, linksAt + 2 * k); }
        public void SetLink(int k, int slot) { Marshal.WriteInt16(Address, linksAt + 2 * k, (short)slot); }

        public void Dispose()
        {
            memory.Dispose();
        }
    }
}
