// The dashboard's fixed placeholder content: none of it is the user's data.
import type { NamedValue } from '@ostrel/ui';
import portrait1 from '../../assets/portraits/portrait-1.svg';
import portrait2 from '../../assets/portraits/portrait-2.svg';
import portrait3 from '../../assets/portraits/portrait-3.svg';
import portrait4 from '../../assets/portraits/portrait-4.svg';
import portrait5 from '../../assets/portraits/portrait-5.svg';
import portrait6 from '../../assets/portraits/portrait-6.svg';
import portrait7 from '../../assets/portraits/portrait-7.svg';
import portrait8 from '../../assets/portraits/portrait-8.svg';

export interface HeroTile {
  label: string;
  metric: string;
  change?: string;
  changeType: 'increase' | 'decrease' | 'flat';
  icon: 'calendar_circle' | 'flag_circle' | 'person' | 'person_2_circle';
  /** The view a click leads to; tiles without one do nothing. */
  leadsTo?: 'calendar' | 'goal';
}

export const heroTiles: HeroTile[] = [
  {
    label: 'Meetings completed',
    metric: '09',
    change: '11%',
    changeType: 'increase',
    icon: 'calendar_circle',
    leadsTo: 'calendar',
  },
  {
    label: 'Identified priorities',
    metric: '20',
    change: '5%',
    changeType: 'decrease',
    icon: 'flag_circle',
    leadsTo: 'goal',
  },
  { label: 'Meeting participants', metric: '54', changeType: 'flat', icon: 'person' },
  { label: 'Saved contacts', metric: '28', changeType: 'flat', icon: 'person_2_circle' },
];

export const plannedPriorities: NamedValue[] = [
  { value: 1048, name: 'Customer meetings' },
  { value: 735, name: 'Collaboration' },
  { value: 580, name: 'Admin tasks' },
  { value: 484, name: 'Learning' },
  { value: 300, name: 'Quarterly planning' },
];

export interface Person {
  name: string;
  email: string;
  portrait: string;
  role: string;
  lastSeen?: string;
}

export const people: Person[] = [
  {
    name: 'Maren Holt',
    email: 'maren.holt@example.com',
    portrait: portrait2,
    role: 'Co-Founder / CEO',
    lastSeen: '3h ago',
  },
  {
    name: 'Tobias Reyes',
    email: 'tobias.reyes@example.com',
    portrait: portrait1,
    role: 'Co-Founder / CTO',
    lastSeen: '3h ago',
  },
  { name: 'Ines Okafor', email: 'ines.okafor@example.com', portrait: portrait3, role: 'Business Relations' },
  {
    name: 'Jonah Lindqvist',
    email: 'jonah.lindqvist@example.com',
    portrait: portrait5,
    role: 'Front-end Developer',
    lastSeen: '3h ago',
  },
  {
    name: 'Priya Natarajan',
    email: 'priya.natarajan@example.com',
    portrait: portrait4,
    role: 'Designer',
    lastSeen: '3h ago',
  },
  { name: 'Felix Brandt', email: 'felix.brandt@example.com', portrait: portrait6, role: 'Director of Product' },
];

export interface Participant {
  name: string;
  portrait: string;
}

export interface Discussion {
  title: string;
  author: string;
  date: string;
  status: 'resolved' | 'active';
  comments: number;
  participants: Participant[];
}

const crowd: Participant[] = [
  { name: 'Maren Holt', portrait: portrait2 },
  { name: 'Tobias Reyes', portrait: portrait1 },
  { name: 'Ines Okafor', portrait: portrait3 },
  { name: 'Priya Natarajan', portrait: portrait4 },
  { name: 'Jonah Lindqvist', portrait: portrait5 },
  { name: 'Felix Brandt', portrait: portrait6 },
  { name: 'Ada Moreau', portrait: portrait7 },
  { name: 'Ravi Castell', portrait: portrait8 },
];
const some = (from: number, count: number) => Array.from({ length: count }, (_, i) => crowd[(from + i) % crowd.length]);

export const discussions: Discussion[] = [
  {
    title: 'Lorem ipsum dolor sit amet, consectetur adipiscing elit?',
    author: 'Ada Moreau',
    date: '2d ago',
    status: 'active',
    comments: 24,
    participants: some(0, 5),
  },
  {
    title: 'Sed do eiusmod tempor incididunt ut labore et dolore magna',
    author: 'Tobias Reyes',
    date: '2d ago',
    status: 'active',
    comments: 6,
    participants: some(2, 3),
  },
  {
    title: 'Ut enim ad minim veniam, quis nostrud exercitation?',
    author: 'Priya Natarajan',
    date: '3d ago',
    status: 'resolved',
    comments: 22,
    participants: some(4, 4),
  },
  {
    title: 'Duis aute irure dolor in reprehenderit in voluptate',
    author: 'Ravi Castell',
    date: '5d ago',
    status: 'resolved',
    comments: 8,
    participants: some(6, 2),
  },
  {
    title: 'Excepteur sint occaecat cupidatat non proident, sunt in culpa',
    author: 'Ines Okafor',
    date: '5d ago',
    status: 'active',
    comments: 15,
    participants: some(1, 4),
  },
];

/** The list shows only the first four. */
export const SHOWN_DISCUSSIONS = 4;
