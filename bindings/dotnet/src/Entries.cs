using System;
using System.Collections.Generic;

namespace Phonebk
{
    /// <summary>An entry of a book: an <see cref="Individual"/> or a <see cref="Group"/>.</summary>
    public abstract class Entry
    {
        /// <summary>The entry's slot; set by reads and by add.</summary>
        public int? Slot { get; set; }
        /// <summary>The name: at most 32 units, not empty.</summary>
        public string Name { get; set; }
        /// <summary>The mark, 0 or 1; a group's follows its members.</summary>
        public byte Mark { get; set; }
        /// <summary>An individual's groups, or a group's members, by slot; the book keeps them.</summary>
        public List<int> Links { get; set; }
        /// <summary>The stored record's length, as read; modify needs it as read.</summary>
        public int RecordLength { get; set; }

        internal Entry(string name)
        {
            Name = name;
            Links = new List<int>();
        }
    }

    /// <summary>A person or a fax machine: a name, a number, a mark and the book's fields.</summary>
    public sealed class Individual : Entry
    {
        /// <summary>The labels of the five fields of every book the library creates.</summary>
        public static readonly string[] DefaultLabels = { "COMPANY: ", "BILL: ", "DTMF:", "VOICE:", "EMAIL" };

        /// <summary>The dialling number: at most 47 units.</summary>
        public string Number { get; set; }
        /// <summary>The texts of the fields, in the book's field order (59 units at most each).</summary>
        public List<string> Fields { get; set; }
        /// <summary>The book's label of each field.</summary>
        public List<string> Labels { get; set; }
        /// <summary>The slots of its groups (its links).</summary>
        public IList<int> Groups { get { return Links; } }

        /// <summary>A new individual with the default labels and no field text.</summary>
        public Individual(string name, string number) : base(name)
        {
            Number = number;
            Fields = new List<string>();
            Labels = new List<string>(DefaultLabels);
        }

        int IndexOf(string label)
        {
            for (int k = 0; k < Labels.Count; k++)
            {
                if (Labels[k] == label || Labels[k].TrimEnd(' ', ':') == label) return k;
            }
            throw new KeyNotFoundException("phonebk: no field is labelled \"" + label + "\"");
        }

        /// <summary>The field with this label, as stored or bare ("EMAIL", "COMPANY").</summary>
        public string this[string label]
        {
            get
            {
                int k = IndexOf(label);
                return k < Fields.Count ? Fields[k] : "";
            }
            set
            {
                int k = IndexOf(label);
                while (Fields.Count <= k) Fields.Add("");
                Fields[k] = value;
            }
        }

        /// <summary>The name and number, for a listing.</summary>
        public override string ToString()
        {
            return "Individual " + Slot + ": " + Name + " (" + Number + ")";
        }
    }

    /// <summary>A named list of individuals: its links are its members' slots.</summary>
    public sealed class Group : Entry
    {
        /// <summary>A new group with these members (they join it when it is added).</summary>
        public Group(string name, params int[] members) : base(name)
        {
            Links.AddRange(members);
        }

        /// <summary>The slots of its members (its links).</summary>
        public IList<int> Members { get { return Links; } }

        /// <summary>The name and its members, for a listing.</summary>
        public override string ToString()
        {
            return "Group " + Slot + ": " + Name + " (" + Links.Count + " members)";
        }
    }
}
